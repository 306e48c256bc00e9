// The store facility: one StoreHost per process, announcing every save to every page.
#include "shell/store_commands.hpp"

#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/protect/protect.hpp"
#include "storage/app_data.hpp"
#include "storage/store_host.hpp"

namespace korvanel::shell {

namespace {

// The replies of the store's calls, held on the UI thread. The host answers from its writer thread too; a page's
// reply holds a WebKit reply and a script context, which must be answered and released on the UI thread, also at the
// end, when the application is gone before the host has written its last document: the writer thread only hands
// in results, and what is still held when the facility goes is released with it, on the UI thread.
class HeldReplies : public std::enable_shared_from_this<HeldReplies> {
public:
    explicit HeldReplies(webview::AppHandle handle) : m_handle(std::move(handle)), m_ui(std::this_thread::get_id()) {}
    // What the host answered that could not be carried over any more goes now, on this thread.
    ~HeldReplies() { deliver(); }
    HeldReplies(const HeldReplies&) = delete;
    HeldReplies& operator=(const HeldReplies&) = delete;

    // On the UI thread: an answer for the host that reaches `reply` on the UI thread.
    storage::StoreHost::Answer hold(webview::Reply reply) {
        std::lock_guard lock(m_mutex);
        const std::uint64_t id = ++m_next;
        m_waiting.emplace(id, std::move(reply));
        return [self = shared_from_this(), id](Result<Json> result) { self->settle(id, std::move(result)); };
    }

private:
    void settle(std::uint64_t id, Result<Json> result) {
        {
            std::lock_guard lock(m_mutex);
            m_settled.emplace_back(id, std::move(result));
        }
        if (std::this_thread::get_id() == m_ui) return deliver();
        m_handle.post([self = shared_from_this()](webview::App&) { self->deliver(); });
    }

    void deliver() {
        std::vector<std::pair<webview::Reply, Result<Json>>> ready;
        {
            std::lock_guard lock(m_mutex);
            for (auto& [id, result] : m_settled) {
                if (auto found = m_waiting.find(id); found != m_waiting.end()) {
                    ready.emplace_back(std::move(found->second), std::move(result));
                    m_waiting.erase(found);
                }
            }
            m_settled.clear();
        }
        for (auto& [reply, result] : ready) reply.answer(std::move(result));
    }

    webview::AppHandle m_handle;
    const std::thread::id m_ui;
    std::mutex m_mutex;
    std::uint64_t m_next = 0;
    std::unordered_map<std::uint64_t, webview::Reply> m_waiting;
    std::vector<std::pair<std::uint64_t, Result<Json>>> m_settled;
};

class StoreFacility final : public webview::Plugin {
public:
    std::string_view name() const override { return kStorePluginName; }

    void attach(webview::App& app) override {
        // The stored document is read now, on the writer thread, while the windows come up.
        storage::StoreHost::Options options;
        options.folder = [] { return storage::app_data_dir(); };
        options.protector = [](const std::filesystem::path& folder) { return protect::make_data_protector(folder); };
        options.announce = [handle = app.handle()](Json payload) {
            handle.emit(storage::store_saved_event, std::move(payload));
        };
        options.saving = [handle = app.handle()](Json payload) {
            handle.emit(storage::store_saving_event, std::move(payload));
        };
        protect::register_protector_types();
        m_replies = std::make_shared<HeldReplies>(app.handle());
        m_host = std::make_unique<storage::StoreHost>(std::move(options), true);
        // Once the loop runs, the windows and their views have set up their types.
        app.handle().post([host = m_host.get()](webview::App&) { host->begin(); });
    }

    storage::StoreHost* host() { return m_host.get(); }
    storage::StoreHost::Answer answer_with(webview::Reply reply) { return m_replies->hold(std::move(reply)); }

private:
    // Released after the host, whose end answers its last calls.
    std::shared_ptr<HeldReplies> m_replies;
    std::unique_ptr<storage::StoreHost> m_host;
};

StoreFacility* facility_of(webview::App& app) { return app.plugin_as<StoreFacility>(kStorePluginName); }

storage::StoreHost* host_of(webview::App& app) {
    auto* facility = facility_of(app);
    return facility ? facility->host() : nullptr;
}

storage::StoreHost::Answer answer_with(webview::App& app, webview::Reply reply) {
    return facility_of(app)->answer_with(std::move(reply));
}

}  // namespace

std::unique_ptr<webview::Plugin> make_store_facility() { return std::make_unique<StoreFacility>(); }

void read_app_store(const Arguments& args, webview::App& app, webview::Reply reply) {
    auto since = args.optional_count("since");
    if (!since) return reply.reject(since.error());
    // The page's start-up import also asks for the copies kept aside at earlier starts.
    auto kept = args.optional_value("kept");
    if (!kept) return reply.reject(kept.error());
    const bool with_kept = *kept != nullptr && (*kept)->is_boolean() && (*kept)->get<bool>();
    auto piece = args.optional_count("slice");
    if (!piece) return reply.reject(piece.error());
    auto pieces = args.optional_count("slices");
    if (!pieces) return reply.reject(pieces.error());
    std::optional<storage::StoreHost::Slice> slice;
    if (*piece || *pieces) slice = storage::StoreHost::Slice{piece->value_or(0), pieces->value_or(1)};
    auto* host = host_of(app);
    if (host == nullptr) return reply.reject("the store is not available");
    host->read(*since, answer_with(app, std::move(reply)), slice, with_kept);
}

void write_app_store(Json& args, const Arguments& checked, webview::App& app, webview::Reply reply) {
    auto* host = host_of(app);
    const bool has_parts = args.is_object() && args.contains("parts") && !args["parts"].is_null();
    if (!has_parts) {
        auto raw = checked.text("raw");
        if (!raw) return reply.reject(raw.error());
        if (host == nullptr) return reply.reject("the store is not available");
        // The page's text is moved, not copied: it may be many megabytes.
        return host->write_whole(std::move(args["raw"].get_ref<std::string&>()), answer_with(app, std::move(reply)));
    }
    auto parts = checked.optional_value("parts");
    if (!parts) return reply.reject(parts.error());
    if (host == nullptr) return reply.reject("the store is not available");
    host->write_parts(**parts, answer_with(app, std::move(reply)));
}

}  // namespace korvanel::shell
