// The builder: assembles the application from its plugins, set-up hook and command handler, and runs the loop.
#include <glib-unix.h>

#include <csignal>
#include <memory>
#include <vector>

#include "platform/webview/gtk_app.hpp"

namespace korvanel::webview {

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    m_plugins.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    m_setup = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    m_invoke = std::move(handler);
    return *this;
}

Result<int> Builder::run(Context context, Automation automation) {
    if (!gtk_init_check(nullptr, nullptr)) return fail("failed to initialise GTK: cannot open display");
    auto app = std::make_unique<AppImpl>(std::move(context), std::move(m_plugins), std::move(m_invoke), automation);
    app->attach_plugins();
    auto started = app->start();
    if (!started) return fail(started.error());
    // The hook runs once the loop is ready, after the configured windows exist.
    app->handle().post([setup = std::move(m_setup)](App& running) {
        if (setup) setup(running);
    });
    // The end of the desktop session (SIGTERM, SIGHUP) or Ctrl+C in a terminal ends the loop the way closing the
    // last window does, so every plugin shuts down in order: the store's writer puts the newest document on disk
    // before the process goes, instead of losing the edits it had not written yet.
    std::vector<guint> signal_sources;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        signal_sources.push_back(g_unix_signal_add(
            signal_number,
            [](gpointer data) -> gboolean {
                static_cast<AppImpl*>(data)->request_exit(0);
                return G_SOURCE_CONTINUE;
            },
            app.get()));
    }
    gtk_main();
    for (guint source : signal_sources) g_source_remove(source);
    const int code = app->exit_code();
    app.reset();
    return code;
}

}  // namespace korvanel::webview
