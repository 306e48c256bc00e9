// The store facility: one StoreHost per process, announcing every save to every page.
#include "shell/store_commands.hpp"

#include "platform/protect/protect.hpp"
#include "storage/app_data.hpp"
#include "storage/store_host.hpp"

namespace korvanel::shell {

namespace {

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
        m_host = std::make_unique<storage::StoreHost>(std::move(options), true);
        // Once the loop runs, the windows and their views have set up their types.
        app.handle().post([host = m_host.get()](webview::App&) { host->begin(); });
    }

    storage::StoreHost* host() { return m_host.get(); }

private:
    std::unique_ptr<storage::StoreHost> m_host;
};

// A reply handle the host may answer from its writer thread; the handle itself is not shareable.
storage::StoreHost::Answer answer_with(webview::Reply reply) {
    auto shared = std::make_shared<webview::Reply>(std::move(reply));
    return [shared](Result<Json> result) { shared->answer(std::move(result)); };
}

storage::StoreHost* host_of(webview::App& app) {
    auto* facility = app.plugin_as<StoreFacility>(kStorePluginName);
    return facility ? facility->host() : nullptr;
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
    host->read(*since, answer_with(std::move(reply)), slice, with_kept);
}

void write_app_store(Json& args, const Arguments& checked, webview::App& app, webview::Reply reply) {
    auto* host = host_of(app);
    const bool has_parts = args.is_object() && args.contains("parts") && !args["parts"].is_null();
    if (!has_parts) {
        auto raw = checked.text("raw");
        if (!raw) return reply.reject(raw.error());
        if (host == nullptr) return reply.reject("the store is not available");
        // The page's text is moved, not copied: it may be many megabytes.
        return host->write_whole(std::move(args["raw"].get_ref<std::string&>()), answer_with(std::move(reply)));
    }
    auto parts = checked.optional_value("parts");
    if (!parts) return reply.reject(parts.error());
    if (host == nullptr) return reply.reject("the store is not available");
    host->write_parts(**parts, answer_with(std::move(reply)));
}

}  // namespace korvanel::shell
