// The user's folders from the environment, and the app data folder made on demand.
#include "storage/app_data.hpp"

#include <gtest/gtest.h>

#include <map>

#include "storage/storage_fixtures.hpp"

namespace korvanel::storage {
namespace {

using testing::TempFolder;

// The map is moved into the returned reader, which therefore owns its values and stays usable
// after the argument is gone. A name missing from the map gives nullopt, while a name mapped to ""
// gives an empty string, so a case can tell an unset variable from an empty one.
EnvironmentReader environment_of(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

// Folds path and error text into one string, so a table row can expect either without saying which
// kind it is.
std::string outcome(const Result<std::filesystem::path>& folder) { return folder ? folder->string() : folder.error(); }

TEST(UserFolders, FollowTheBaseDirectoryRulesAndWordMissingOrBrokenVariables) {
    struct Case {
        std::map<std::string, std::string> environment;
        const char* data;
        const char* config;
    };
    // An empty or relative XDG value counts as unset and falls back to HOME: "cfg" with HOME
    // "/home/a" gives "/home/a/.config". A value that is not UTF-8 is an error instead, with no
    // fallback, even when HOME is good.
    const Case cases[] = {
        {{{"XDG_DATA_HOME", "/xdg/data"}, {"XDG_CONFIG_HOME", "/xdg/config"}, {"HOME", "/home/a"}},
         "/xdg/data",
         "/xdg/config"},
        {{{"HOME", "/home/a"}}, "/home/a/.local/share", "/home/a/.config"},
        {{{"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}, {"HOME", "/home/a"}},
         "/home/a/.local/share",
         "/home/a/.config"},
        {{{"XDG_DATA_HOME", "relative/data"}, {"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/a"}},
         "/home/a/.local/share",
         "/home/a/.config"},
        {{}, "environment variable not found", "environment variable not found"},
        {{{"HOME", ""}}, "environment variable not found", "environment variable not found"},
        {{{"XDG_DATA_HOME", "relative"}}, "environment variable not found", "environment variable not found"},
        {{{"HOME", "/home/\xFF"}},
         "environment variable was not valid unicode: \"/home/\\xFF\"",
         "environment variable was not valid unicode: \"/home/\\xFF\""},
        {{{"XDG_DATA_HOME", "/data/\xC3"}, {"HOME", "/home/a"}},
         "environment variable was not valid unicode: \"/data/\\xC3\"",
         "/home/a/.config"},
        {{{"XDG_DATA_HOME", "/d\xC3\xA9j\xC3\xA0"}}, "/d\xC3\xA9j\xC3\xA0", "environment variable not found"},
    };
    for (const auto& c : cases) {
        const auto environment = environment_of(c.environment);
        // The two folders are resolved independently: with a broken XDG_DATA_HOME and HOME
        // "/home/a", the data folder fails while the config folder is still "/home/a/.config".
        EXPECT_EQ(outcome(user_data_folder(environment)), c.data);
        EXPECT_EQ(outcome(user_config_folder(environment)), c.config);
    }
}

TEST(AppDataDir, CreatesThePrivateFolderWithItsParentsEachTime) {
    TempFolder temp;
    // Neither "nested" nor "share" exists yet, so the call has to create the whole chain. The mode
    // is checked on a parent too, not just on the last folder.
    const auto data_home = temp.path() / "nested" / "share";
    const auto environment = environment_of({{"XDG_DATA_HOME", data_home.string()}});

    auto folder = app_data_dir(environment);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, data_home / "KORVANEL");
    EXPECT_EQ(testing::mode_of(*folder), 0700u);
    EXPECT_EQ(testing::mode_of(data_home), 0700u);

    // Resolved afresh: removed in between, it comes back; existing, it is no error.
    std::filesystem::remove_all(*folder);
    ASSERT_TRUE(app_data_dir(environment));
    EXPECT_TRUE(std::filesystem::is_directory(*folder));
    EXPECT_TRUE(app_data_dir(environment));
}

TEST(AppDataDir, AFileInTheWayIsAFileSystemError) {
    TempFolder temp;
    // The file takes the final name itself, so creating the folder there gives EEXIST (17).
    testing::put_file(temp.path() / "KORVANEL", "not a folder");
    EXPECT_EQ(outcome(app_data_dir(environment_of({{"XDG_DATA_HOME", temp.path().string()}}))),
              "File exists (os error 17)");
    // Here the file stands where the parent folder should be, so the failure is ENOTDIR (20)
    // rather than EEXIST.
    testing::put_file(temp.path() / "plain", "");
    EXPECT_EQ(outcome(app_data_dir(environment_of({{"XDG_DATA_HOME", (temp.path() / "plain").string()}}))),
              "Not a directory (os error 20)");
}

}  // namespace
}  // namespace korvanel::storage
