// The theme that the installer may leave for the first start: the command read_install_theme.
#pragma once

#include <filesystem>

#include "platform/base/json.hpp"
#include "platform/base/result.hpp"

namespace korvanel::storage {

// "light", "dark" or null, from "korvanel/install-theme.json" in the user's configuration folder.
// The file is only searched for the quoted words, "light" first; it is never parsed, written or created.
Result<Json> read_install_theme();
Result<Json> read_install_theme(const std::filesystem::path& config_folder);

}  // namespace korvanel::storage
