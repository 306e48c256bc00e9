// The pieces of the update hand-off that tests look at one by one: names, the folder, the start.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/result.hpp"

namespace korvanel::service {

// `version` with every character removed that is not an ASCII letter, digit, "-", "." or "_".
std::string sanitize_version(std::string_view version);

// "KORVANEL-" and the tag ("KORVANEL-update" for an empty tag): an executable of this system, so
// without the ".exe" of the installers of other systems.
std::string installer_name(std::string_view version_tag);

// The installer name followed by ".download": the file is written under it and renamed when whole.
std::string download_name(std::string_view version_tag);

// "KORVANEL/updates" in the user's runtime folder (XDG_RUNTIME_DIR), else the cache folder
// (XDG_CACHE_HOME, else ~/.cache): private to the user, unlike the shared /tmp.
Result<std::filesystem::path> update_folder();

// Starts the installer `name` found in the open folder `folder` with the arguments "/P", "/UPDATE"
// and "/R", from that folder, without a shell, in a session of its own so that it outlives this
// process. `folder_path` only serves the check of the path's characters.
Result<void> launch_installer(int folder, const std::filesystem::path& folder_path, const std::string& name);
Result<void> launch_installer(const std::filesystem::path& installer);

}  // namespace korvanel::service
