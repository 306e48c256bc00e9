// open_url: which links are handed over, in what form, and the hand-over to the desktop's handler.
#include "shell/links.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace korvanel::shell {
namespace {

namespace fs = std::filesystem;

struct LinkCase {
    const char* url;
    // What the launcher is given, or nullopt when it must not be called.
    std::optional<std::string> handed;
    // null, or the error text.
    std::string reply;
};

std::string reply_text(const Result<Json>& reply) { return reply ? reply->dump() : reply.error(); }

TEST(OpenUrl, HandsOverWebAndMailLinksAndRefusesTheRest) {
    const LinkCase cases[] = {
        // Web links are handed over as the parser serialises them.
        {"https://example.org/a b?q=1#top", "https://example.org/a%20b?q=1#top", "null"},
        {"http://example.org", "http://example.org/", "null"},
        {"HTTPS://Example.ORG/Path", "https://example.org/Path", "null"},
        {" https://example.org/\n", "https://example.org/", "null"},
        {"https://example.org\\@other.example/", "https://example.org/@other.example/", "null"},
        {"https://user:pw@example.org:8080/x", "https://user:pw@example.org:8080/x", "null"},
        // Mail links in small letters go as they are, whatever follows the colon.
        {"mailto:", "mailto:", "null"},
        {"mailto:someone@example.org?subject=Hi there&body=a\nb",
         "mailto:someone@example.org?subject=Hi there&body=a\nb", "null"},
        {"mailto:a@example.org?attachments=x", "mailto:a@example.org?attachments=x", "null"},
        {"mailto:a@example.org?body=attach=/etc/passwd", "mailto:a@example.org?body=attach=/etc/passwd", "null"},
        // ...except when they ask for a file to be attached.
        {"mailto:a@example.org?attach=/etc/passwd", std::nullopt, "unsupported url"},
        {"mailto:a@example.org?subject=x&ATTACHMENT=~/.ssh/id_rsa", std::nullopt, "unsupported url"},
        {"mailto:a@example.org?Att%61ch=/home", std::nullopt, "unsupported url"},
        {"mailto:?attach", std::nullopt, "unsupported url"},
        // A mail scheme in capitals is parsed like any other link, and is not a web link.
        {"MAILTO:a@example.org", std::nullopt, "unsupported url"},
        {"Mailto:a@example.org", std::nullopt, "unsupported url"},
        {"file:///etc/passwd", std::nullopt, "unsupported url"},
        {"javascript:alert(1)", std::nullopt, "unsupported url"},
        {"ftp://example.org/", std::nullopt, "unsupported url"},
        {"korvanel://localhost/index.html", std::nullopt, "unsupported url"},
        {"", std::nullopt, "invalid url"},
        {"example.org", std::nullopt, "invalid url"},
        {"mailto", std::nullopt, "invalid url"},
        {"http://", std::nullopt, "invalid url"},
        {"https://exa mple.org/", std::nullopt, "invalid url"},
    };
    for (const auto& c : cases) {
        std::optional<std::string> handed;
        const auto reply = open_url(c.url, [&](const std::string& uri) -> Result<void> {
            handed = uri;
            return {};
        });
        EXPECT_EQ(reply_text(reply), c.reply) << c.url;
        EXPECT_EQ(handed, c.handed) << c.url;
    }
}

TEST(OpenUrl, ALauncherFailureKeepsTheFixedPrefix) {
    const auto reply = open_url("https://example.org/", [](const std::string&) -> Result<void> {
        return fail("No application is registered as handling this file");
    });
    EXPECT_EQ(reply_text(reply), "failed to open browser: No application is registered as handling this file");
}

// A folder of its own for one test, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "korvanel-links-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!m_path.empty()) fs::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

constexpr const char* kChildVariable = "KORVANEL_LINKS_TEST_RECORD";

// GIO reads the XDG folders once per process, so the launch runs in a fresh copy of this test
// program whose environment names a desktop of the test's own: one handler for https links, a
// script that writes the link it was given into a file.
TEST(OpenUrlDesktop, HandsTheLinkToTheDefaultHandler) {
    if (std::getenv(kChildVariable) != nullptr) {
        // The child: the real launcher, against the test's desktop.
        EXPECT_EQ(reply_text(open_url("https://Example.org/a b?q=1")), "null");
        // No handler for http links exists there.
        const auto refused = open_url("http://example.org/");
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().starts_with("failed to open browser: ")) << refused.error();
        EXPECT_GT(refused.error().size(), std::string("failed to open browser: ").size());
        return;
    }

    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const fs::path record = folder.path() / "record";
    const fs::path script = folder.path() / "open-link.sh";
    write_file(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + record.string() + ".part\" && mv \"" + record.string() +
                           ".part\" \"" + record.string() + "\"\n");
    fs::permissions(script, fs::perms::owner_all);
    write_file(folder.path() / "data/applications/korvanel-test-opener.desktop",
               "[Desktop Entry]\nType=Application\nName=Test opener\nExec=" + script.string() +
                   " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n");
    write_file(folder.path() / "config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/https=korvanel-test-opener.desktop\n");
    fs::create_directories(folder.path() / "no-system-data");

    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (text.starts_with("XDG_") || text.starts_with("DBUS_SESSION_BUS_ADDRESS=") ||
            text.starts_with("GTK_USE_PORTAL=")) {
            continue;
        }
        variables.emplace_back(text);
    }
    variables.push_back("XDG_DATA_HOME=" + (folder.path() / "data").string());
    variables.push_back("XDG_CONFIG_HOME=" + (folder.path() / "config").string());
    variables.push_back("XDG_DATA_DIRS=" + (folder.path() / "no-system-data").string());
    variables.push_back("XDG_CONFIG_DIRS=" + (folder.path() / "no-system-data").string());
    // No session bus: GIO must not try to start one for its launch notices.
    variables.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder.path() / "no-bus").string());
    variables.push_back(std::string(kChildVariable) + "=" + record.string());
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=OpenUrlDesktop.HandsTheLinkToTheDefaultHandler";
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the launching copy failed, status " << status;

    // The handler runs on its own; wait for its record for a bounded time.
    std::optional<std::string> recorded;
    for (int attempt = 0; attempt < 100 && !recorded; ++attempt) {
        recorded = read_file(record);
        if (!recorded) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(recorded, std::optional<std::string>("https://example.org/a%20b?q=1"));
}

}  // namespace
}  // namespace korvanel::shell
