// Where the program keeps its files: the user's data and configuration folders and the app data folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/base/result.hpp"

namespace korvanel::storage {

// Reads one environment variable as raw bytes; nothing when it is unset.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

// The environment of this process.
EnvironmentReader process_environment();

// The user's data folder: XDG_DATA_HOME, else HOME joined with ".local/share". An empty or relative
// XDG_DATA_HOME counts as unset. Failure texts: "environment variable not found" when HOME is needed
// and unset or empty, "environment variable was not valid unicode: " and the quoted value when the
// variable that decides is not UTF-8.
Result<std::filesystem::path> user_data_folder(const EnvironmentReader& environment);

// The user's configuration folder: XDG_CONFIG_HOME, else HOME joined with ".config"; same rules.
Result<std::filesystem::path> user_config_folder(const EnvironmentReader& environment);

// The app data folder "KORVANEL" in the user's data folder, created (mode 0700, with every missing
// parent) each time it is asked for; nothing about it is remembered.
Result<std::filesystem::path> app_data_dir(const EnvironmentReader& environment);
Result<std::filesystem::path> app_data_dir();

}  // namespace korvanel::storage
