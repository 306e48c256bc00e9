// Where each command's body lives: the table's names map onto the areas that serve them.
#include "shell/commands.hpp"

namespace korvanel::shell {

namespace {
Result<Json> not_built() { return fail("not built yet"); }
}  // namespace

Result<Json> app_ready(webview::App&) { return not_built(); }
Result<Json> open_url(const std::string&) { return not_built(); }
Result<Json> read_app_store() { return not_built(); }
Result<Json> write_app_store(const std::string&) { return not_built(); }
Result<Json> save_local_blob(const std::string&, const std::string&, const std::string&, const Bytes&) {
    return not_built();
}
Result<Json> read_local_blob(const std::string&, const std::string&) { return not_built(); }
Result<Json> delete_local_blob(const std::string&, const std::string&) { return not_built(); }
Result<Json> read_install_theme() { return not_built(); }
Result<Json> open_quick_window(webview::App&) { return not_built(); }
Result<Json> quick_window_ready(webview::App&) { return not_built(); }
Result<Json> close_quick_window(webview::App&) { return not_built(); }
Result<Json> register_quick_shortcut(webview::App&, const std::string&) { return not_built(); }
Result<Json> http_request(const std::string&, const std::string&, const Headers&, const std::optional<std::string>&) {
    return not_built();
}
Result<Json> fetch_binary(const std::string&, const Headers&) { return not_built(); }
Result<Json> upload_image(const std::string&, const std::string&, const std::string&, const Bytes&,
                          const std::optional<std::string>&) {
    return not_built();
}
Result<Json> upload_file(const std::string&, const std::string&, const std::string&, const std::string&,
                         const Bytes&) {
    return not_built();
}
Result<Json> stream_events(const std::string&, const std::string&, const std::string&, const EmitFn&) {
    return not_built();
}
Result<Json> install_update(const std::string&, const std::string&, const ExitFn&) { return not_built(); }

}  // namespace korvanel::shell
