// Resolution of the user's folders from the environment, and creation of the app data folder.
#include "storage/app_data.hpp"

#include <cstdlib>

#include "storage/file_io.hpp"
#include "storage/utf8.hpp"

namespace korvanel::storage {

namespace {

// Turns environment variables into the user's data and configuration folders, and creates the app
// data folder on demand. Lookups go through the EnvironmentReader that the caller passes, and the
// overload without arguments supplies the one for this process. base_folder picks the deciding
// variable and read_text checks its text, so both public folder functions share one rule and one
// set of errors. Only app_data_dir touches the disk; the other functions just compute a path.
Result<std::string> read_text(const EnvironmentReader& environment, const char* name) {
    auto value = environment(name);
    if (!value) return fail("environment variable not found");
    if (find_utf8_error(*value)) return fail("environment variable was not valid unicode: " + quote_bytes(*value));
    return std::move(*value);
}

// The base-directory rule shared by the data and configuration folders.
Result<std::filesystem::path> base_folder(const EnvironmentReader& environment, const char* variable,
                                          const char* under_home) {
    // Only an absolute path counts; an empty or relative one is treated as unset.
    if (auto value = environment(variable); value && !value->empty() && value->front() == '/') {
        // Read again through read_text for its UTF-8 check: an absolute value that is not UTF-8 is
        // an error here, not a reason to fall back to HOME.
        auto text = read_text(environment, variable);
        if (!text) return fail(text.error());
        return std::filesystem::path(*text);
    }
    auto home = read_text(environment, "HOME");
    if (!home) return fail(home.error());
    // Joined with an empty HOME, the result would be a path relative to the working directory.
    if (home->empty()) return fail("environment variable not found");
    return std::filesystem::path(*home) / under_home;
}

}  // namespace

EnvironmentReader process_environment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        // Copied at once, because getenv's pointer may not outlive a later change to the
        // environment. A variable set to nothing yields an empty string, not nullopt.
        return std::string(value);
    };
}

Result<std::filesystem::path> user_data_folder(const EnvironmentReader& environment) {
    // The fallback has to stay relative: joining an absolute path with "/" would drop HOME.
    return base_folder(environment, "XDG_DATA_HOME", ".local/share");
}

Result<std::filesystem::path> user_config_folder(const EnvironmentReader& environment) {
    return base_folder(environment, "XDG_CONFIG_HOME", ".config");
}

Result<std::filesystem::path> app_data_dir(const EnvironmentReader& environment) {
    auto data = user_data_folder(environment);
    if (!data) return fail(data.error());
    std::filesystem::path folder = *data / "KORVANEL";
    auto created = create_private_folders(folder);
    if (!created) return fail(created.error());
    return folder;
}

Result<std::filesystem::path> app_data_dir() { return app_data_dir(process_environment()); }

}  // namespace korvanel::storage
