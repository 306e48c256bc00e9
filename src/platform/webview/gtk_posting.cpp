// Posting work onto the UI thread from any thread; whatever is posted after the loop has ended is dropped.
#include <cstdio>
#include <functional>
#include <memory>

#include "platform/webview/gtk_app.hpp"

namespace korvanel::webview {

namespace {

// Carries one piece of work from the posting thread to the UI thread: post queues it if the app is
// alive, run_posted checks again because the loop may have ended meanwhile, and destroy_posted
// frees it. Sharing the core keeps the mutex and the alive flag valid after the posting handle is
// gone.
struct Posted {
    std::shared_ptr<AppHandle::Core> core;
    std::function<void(App&)> work;
};

gboolean run_posted(gpointer data) {
    auto* posted = static_cast<Posted*>(data);
    App* app = nullptr;
    {
        std::lock_guard lock(posted->core->mutex);
        if (posted->core->alive) app = posted->core->app;
    }
    // The lock is already released here, so work that posts again does not meet a mutex held by
    // its own thread.
    if (app != nullptr) {
        // No exception may unwind through GLib's C frames.
        try {
            posted->work(*app);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "KORVANEL: posted work failed: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "KORVANEL: posted work failed\n");
        }
    }
    return G_SOURCE_REMOVE;
}

void destroy_posted(gpointer data) { std::unique_ptr<Posted>(static_cast<Posted*>(data)); }

}  // namespace

void AppHandle::post(std::function<void(App&)> work) const {
    if (!m_core) return;
    {
        std::lock_guard lock(m_core->mutex);
        if (!m_core->alive) return;
    }
    auto posted = std::make_unique<Posted>(Posted{m_core, std::move(work)});
    // GLib calls destroy_posted when the source is removed, whether or not the work ran, so it
    // owns the released pointer.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, posted.release(), destroy_posted);
}

void AppHandle::emit(std::string_view event, Json payload) const {
    // The name is copied because the caller's text may be gone when the work runs.
    post([event = std::string(event), payload = std::move(payload)](App& app) {
        static_cast<AppImpl&>(app).deliver_event(event, payload);
    });
}

void AppHandle::request_exit(int code) const {
    post([code](App& app) { static_cast<AppImpl&>(app).request_exit(code); });
}

}  // namespace korvanel::webview
