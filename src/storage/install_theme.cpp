// read_install_theme: the installer's theme seed in the user's configuration folder.
#include "storage/install_theme.hpp"

#include <string_view>

#include "storage/app_data.hpp"
#include "storage/file_io.hpp"
#include "storage/utf8.hpp"

namespace korvanel::storage {

// Answers the theme named in the seed file: a seed whose metadata cannot be read counts as absent
// and gives null, while one that cannot be read or is not UTF-8 gives an error.
Result<Json> read_install_theme(const std::filesystem::path& config_folder) {
    const std::filesystem::path seed = config_folder / "korvanel" / "install-theme.json";
    if (!has_metadata(seed)) return Json(nullptr);
    auto bytes = read_whole_file(seed);
    if (!bytes) return fail(bytes.error());
    if (find_utf8_error(*bytes)) return fail("stream did not contain valid UTF-8");

    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // The order of the tests decides, not the place in the file: {"dark": "light"} gives "light"
    // although "dark" stands first.
    if (text.find("\"light\"") != std::string_view::npos) return Json("light");
    if (text.find("\"dark\"") != std::string_view::npos) return Json("dark");
    return Json(nullptr);
}

Result<Json> read_install_theme() {
    auto config = user_config_folder(process_environment());
    if (!config) return fail(config.error());
    return read_install_theme(*config);
}

}  // namespace korvanel::storage
