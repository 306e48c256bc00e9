// Which navigations become downloads: only the object addresses of the application's own pages.
#include "platform/webview/downloads.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace korvanel {
namespace {

TEST(Downloads, OnlyObjectAddressesOfTheAppOriginAreSaved) {
    struct Case {
        const char* uri;
        bool saved;
    };
    // The host must end where the known address ends: "localhost.evil" and "localhost:8080" begin
    // alike but are other origins. The application's own page address is refused too, since it is
    // no blob address.
    const Case cases[] = {
        {"blob:korvanel://localhost/5d7c0f2e-1b2a-4c1e-9d7e-2f0b8a6c3e11", true},
        {"blob:korvanel://localhost.evil/5d7c0f2e", false},
        {"blob:korvanel://localhost:8080/5d7c0f2e", false},
        {"blob:https://example.com/5d7c0f2e", false},
        {"blob:null/5d7c0f2e", false},
        {"korvanel://localhost/index.html", false},
        {"https://korvanel://localhost/", false},
        {"blob:", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(webview::is_app_blob_uri(c.uri), c.saved) << c.uri;
}

// The save dialog opens where downloads go, never in the program's working folder.
TEST(Downloads, SaveDialogOpensInTheDownloadsFolderElseHome) {
    namespace fs = std::filesystem;
    // The process number in the name keeps test runs that overlap out of each other's folder.
    const fs::path root = fs::temp_directory_path() / ("korvanel-downloads-" + std::to_string(::getpid()));
    fs::create_directories(root / "home" / "Downloads");
    std::ofstream(root / "home" / "file") << "not a folder";
    // The table below holds pointers into these strings, so they have to live until the loop is
    // done.
    const std::string home = (root / "home").string();
    const std::string downloads = (root / "home" / "Downloads").string();
    const std::string missing = (root / "home" / "Gone").string();
    const std::string file = (root / "home" / "file").string();
    struct Case {
        const char* downloads;
        const char* home;
        std::string chosen;
    };
    // A candidate counts only if it is an absolute path to an existing folder. A missing path, a
    // plain file, an empty text and the relative "Downloads" all fall through to home, and with
    // home missing as well the result is an empty path.
    const Case cases[] = {
        {downloads.c_str(), home.c_str(), downloads},
        {nullptr, home.c_str(), home},
        {missing.c_str(), home.c_str(), home},
        {file.c_str(), home.c_str(), home},
        {"Downloads", home.c_str(), home},
        {"", home.c_str(), home},
        {missing.c_str(), missing.c_str(), ""},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        // A null pointer must not be streamed as text, so the failure message prints "(none)" in
        // its place.
        EXPECT_EQ(webview::save_folder(c.downloads, c.home).string(), c.chosen)
            << (c.downloads != nullptr ? c.downloads : "(none)") << " / " << (c.home != nullptr ? c.home : "(none)");
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace korvanel
