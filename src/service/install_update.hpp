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

// "KORVANEL/updates" in the user's temporary folder (TMPDIR, else /tmp).
std::filesystem::path update_folder();

// Starts the installer with the arguments "/P", "/UPDATE" and "/R", from its own folder, without a
// shell, in a session of its own so that it outlives this process.
Result<void> launch_installer(const std::filesystem::path& installer);

}  // namespace korvanel::service
