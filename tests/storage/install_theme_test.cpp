// read_install_theme: the quoted words of the installer's seed file, looked for as plain text.
#include "storage/install_theme.hpp"

#include <gtest/gtest.h>

#include "storage/storage_fixtures.hpp"

namespace korvanel::storage {
namespace {

using testing::TempFolder;

// Gives values and failures one comparable form. A JSON string keeps its quotes in the dump, so a
// value can never look like the unquoted "error: " text.
std::string outcome(const Result<Json>& reply) { return reply ? reply->dump() : "error: " + reply.error(); }

TEST(ReadInstallTheme, LooksForTheQuotedWordsLightFirst) {
    struct Case {
        const char* name;
        std::optional<std::string> seed;
        const char* expected;
    };
    // nullopt means that neither folder nor file exists, while "" gives a real file of no bytes;
    // both must read as null. The last case contains a quoted "light" and still fails, so bad
    // UTF-8 wins over a match.
    const Case cases[] = {
        {"no seed file", std::nullopt, "null"},
        {"a dark theme", "{\"theme\":\"dark\"}", "\"dark\""},
        {"a light theme", "{\"theme\": \"light\"}\n", "\"light\""},
        {"both, dark first", "{\"a\":\"dark\",\"b\":\"light\"}", "\"light\""},
        {"both, light first", "\"light\" \"dark\"", "\"light\""},
        {"words without quotes", "theme=light dark", "null"},
        {"upper case", "{\"theme\":\"LIGHT\",\"x\":\"Dark\"}", "null"},
        {"not JSON at all", "x\"dark\"y", "\"dark\""},
        {"empty", "", "null"},
        {"not UTF-8", "{\"theme\":\"light\",\"\xFF\":1}", "error: stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        TempFolder config;
        if (c.seed) {
            std::filesystem::create_directory(config.path() / "korvanel");
            testing::put_file(config.path() / "korvanel/install-theme.json", *c.seed);
        }
        EXPECT_EQ(outcome(read_install_theme(config.path())), c.expected) << c.name;
        if (!c.seed) {
            EXPECT_FALSE(std::filesystem::exists(config.path() / "korvanel")) << "nothing is created";
        }
    }
}

TEST(ReadInstallTheme, ASeedThatCannotBeReadIsAFileSystemError) {
    TempFolder config;
    // The folder takes the seed file's own name, so opening or reading it gives EISDIR. That must
    // come back as an error, unlike a missing file, which reads as null.
    std::filesystem::create_directories(config.path() / "korvanel/install-theme.json");
    EXPECT_EQ(outcome(read_install_theme(config.path())), "error: Is a directory (os error 21)");
}

TEST(ReadInstallTheme, ReadsTheUsersConfigurationFolder) {
    TempFolder home;
    {
        // The inner scope ends this override before the next one starts, so the second saves the
        // real environment values and not the unset ones.
        testing::EnvironmentOverride environment({{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}});
        EXPECT_EQ(outcome(read_install_theme()), "error: environment variable not found");
    }
    // With XDG_CONFIG_HOME unset, the lookup has to fall back to .config below HOME, where the
    // seed is put.
    testing::EnvironmentOverride environment({{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", home.path().string()}});
    std::filesystem::create_directories(home.path() / ".config/korvanel");
    testing::put_file(home.path() / ".config/korvanel/install-theme.json", "{\"theme\":\"light\"}");
    EXPECT_EQ(outcome(read_install_theme()), "\"light\"");
}

}  // namespace
}  // namespace korvanel::storage
