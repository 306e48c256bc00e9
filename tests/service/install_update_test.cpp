// The update hand-off on this machine: names, the private folder, the start of the installer.
#include "service/install_update.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "service/network_commands.hpp"
#include "support/service_double.hpp"

namespace korvanel::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScopedEnv;

// A temporary folder of the test's own, named as the user's runtime folder while the test runs.
class TemporaryFolder {
public:
    // mkdtemp writes the final name over the X characters, so it needs a writable string rather
    // than a literal. The variable is set only after the folder exists.
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "kv-install-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
        m_env.emplace("XDG_RUNTIME_DIR", m_path.string());
    }
    // Puts the environment back before deleting, so the variable does not name a folder that is
    // gone. The error_code form keeps a failed removal from throwing out of the destructor.
    ~TemporaryFolder() {
        m_env.reset();
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
    // Optional because it can only be built once the path is known and has to end before the
    // folder is removed.
    std::optional<ScopedEnv> m_env;
};

// A file that cannot be opened reads as an empty string, so a caller cannot tell a missing file
// from an empty one.
std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// lstat reports on a link itself instead of its target, so a link left in place of a folder is not
// mistaken for it. The mask drops the file type and keeps the permission bits with setuid, setgid
// and sticky.
unsigned mode_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(SanitizeVersion, KeepsOnlyLettersDigitsDotsHyphensAndUnderscores) {
    struct Case {
        const char* version;
        const char* tag;
        const char* installer;
        const char* download;
    };
    // In "1.4 /../..\\x:y" the space, slashes, backslash and colon go and the dots stay, giving
    // "1.4....xy". Without separators the dots cannot lead out of the folder. A version with
    // nothing left falls back to the word "update".
    const Case cases[] = {
        {"1.4.2", "1.4.2", "KORVANEL-1.4.2", "KORVANEL-1.4.2.download"},
        {"", "", "KORVANEL-update", "KORVANEL-update.download"},
        {" /\\:", "", "KORVANEL-update", "KORVANEL-update.download"},
        {"\xD0\xB2\xD0\xB5\xD1\x80\xD1\x81\xD0\xB8\xD1\x8F", "", "KORVANEL-update", "KORVANEL-update.download"},
        {"1.4 /../..\\x:y", "1.4....xy", "KORVANEL-1.4....xy", "KORVANEL-1.4....xy.download"},
        {"v2.0.0-Beta_1", "v2.0.0-Beta_1", "KORVANEL-v2.0.0-Beta_1", "KORVANEL-v2.0.0-Beta_1.download"},
        {"1.2\n3\t4\x7F", "1.234", "KORVANEL-1.234", "KORVANEL-1.234.download"},
    };
    for (const auto& c : cases) {
        // The two names are built from the cleaned tag, not from the raw version, and the download
        // differs from the installer only by its suffix.
        const std::string tag = sanitize_version(c.version);
        EXPECT_EQ(tag, c.tag) << c.version;
        EXPECT_EQ(installer_name(tag), c.installer) << c.version;
        EXPECT_EQ(download_name(tag), c.download) << c.version;
    }
}

TEST(UpdateFolder, LiesInTheUsersRuntimeElseCacheFolderNeverTheSharedTmp) {
    struct Case {
        std::optional<std::string> runtime, cache, home;
        std::optional<std::string> folder;  // nothing: no folder can be found
    };
    // A relative runtime path is passed over and an empty cache path counts as unset, so the third
    // case ends at ".cache" under home. An empty home counts as none, and then no folder is found.
    const Case cases[] = {
        {"/run/user/1000", "/home/u/.cache-x", "/home/u", "/run/user/1000/KORVANEL/updates"},
        {std::nullopt, "/home/u/.cache-x", "/home/u", "/home/u/.cache-x/KORVANEL/updates"},
        {"relative", "", "/home/u", "/home/u/.cache/KORVANEL/updates"},
        {std::nullopt, std::nullopt, "/home/u", "/home/u/.cache/KORVANEL/updates"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, "", std::nullopt},
    };
    for (const auto& c : cases) {
        const ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        const ScopedEnv cache("XDG_CACHE_HOME", c.cache);
        const ScopedEnv home("HOME", c.home);
        // TMPDIR is set in all the cases, yet no expected folder lies under /tmp: even without a
        // home it must not serve as a fallback.
        const ScopedEnv tmpdir("TMPDIR", "/tmp");
        const auto folder = update_folder();
        ASSERT_EQ(folder.has_value(), c.folder.has_value()) << c.home.value_or("(no home)");
        if (folder) {
            EXPECT_EQ(*folder, fs::path(*c.folder));
        }
    }
}

// Waits for a file that another process writes; the installer runs detached, so there is no child
// to wait for.
bool wait_for_file(const fs::path& path) {
    // Waits up to 200 times 25 ms, about 5 seconds. The closing newline marks a record as
    // complete, and the test for empty text must come before back(), which is undefined on an
    // empty string.
    for (int i = 0; i < 200; ++i) {
        if (fs::exists(path) && !read_text(path).empty() && read_text(path).back() == '\n') return true;
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

// The unnamed stream closes at the end of its statement, so the text is fully written before the
// file is made executable and can be started.
void write_script(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
}

TEST(LaunchInstaller, StartsTheInstallerWithItsThreeArgumentsFromItsFolder) {
    const TemporaryFolder temporary;
    // The space in the name shows that the path reaches the new process whole and is not split
    // into words.
    const fs::path folder = temporary.path() / "with space";
    fs::create_directories(folder);
    const fs::path record = temporary.path() / "record";
    // The script prints its arguments, each followed by a bar, and then its working folder. It
    // writes to a ".part" file and renames it, so the record does not appear half written.
    write_script(folder / "KORVANEL-1.4.2", "#!/bin/sh\n{ printf '%s|' \"$@\"; pwd; } > '" + record.string() +
                                                ".part'\nmv '" + record.string() + ".part' '" + record.string() +
                                                "'\n");

    ASSERT_TRUE(launch_installer(folder / "KORVANEL-1.4.2").has_value());
    ASSERT_TRUE(wait_for_file(record));
    // canonical resolves links in the temporary path, since the folder the script prints may be
    // the resolved one.
    EXPECT_EQ(read_text(record), "/P|/UPDATE|/R|" + fs::canonical(folder).string() + "\n");
}

TEST(LaunchInstaller, ReportsAFailedStartWithTheErrorNumber) {
    const TemporaryFolder temporary;
    const fs::path missing = temporary.path() / "KORVANEL-missing";
    const auto started = launch_installer(missing);
    ASSERT_FALSE(started.has_value());
    // 2 is ENOENT, no such file. Below, 13 is EACCES, permission denied.
    EXPECT_EQ(started.error(), "failed to start installer: posix_spawn=2");

    const fs::path not_executable = temporary.path() / "KORVANEL-plain";
    std::ofstream(not_executable) << "data";
    fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
    // Even root runs nothing without an execute bit.
    EXPECT_EQ(launch_installer(not_executable).error(), "failed to start installer: posix_spawn=13");
}

TEST(LaunchInstaller, RefusesAPathThatIsNotUnicodeText) {
    const TemporaryFolder temporary;
    // The byte FF cannot occur in UTF-8. The file does not exist either, so getting this text
    // instead of posix_spawn=2 shows that the path is checked before the start.
    const auto started = launch_installer(temporary.path() / "KORVANEL-\xFF");
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), "update path contains invalid characters");
}

// install_update up to its download, with a proxy that refuses every connection: enough to see what
// the command does to the update folder before anything arrives.
class UpdateFolderState : public ::testing::Test {
protected:
    // Each run also checks that the exit function was not called, because a failed update must
    // leave the program running.
    Result<Json> run(const std::string& url = "https://api.korvanel.app/downloads/KORVANEL-1.4.2") {
        bool exited = false;
        auto result = install_update(
            url, "1.4.2", [&](int) { exited = true; }, http::Settings{http::Limits{2s, 5s}});
        EXPECT_FALSE(exited);
        return result;
    }
    fs::path product() const { return m_temporary.path() / "KORVANEL"; }
    fs::path updates() const { return product() / "updates"; }

    TemporaryFolder m_temporary;
    // The four variables work together: one names a proxy on a local port where nothing is
    // expected to listen, and the others are cleared so that settings of the surrounding
    // environment cannot choose another proxy or bypass this one.
    ScopedEnv m_proxy{"HTTPS_PROXY", "http://127.0.0.1:9"};
    ScopedEnv m_lower_proxy{"https_proxy", std::nullopt};
    ScopedEnv m_no_proxy{"NO_PROXY", std::nullopt};
    ScopedEnv m_lower_no_proxy{"no_proxy", std::nullopt};
};

TEST_F(UpdateFolderState, AUrlOutsideTheDownloadsIsRefusedBeforeAnyFolderExists) {
    EXPECT_EQ(run("https://api.korvanel.app/v1/downloads/x").error(), "unsupported url path");
    EXPECT_EQ(run("http://api.korvanel.app/downloads/x").error(), "unsupported url");
    // The address is judged before the file system is touched, so not even the outer folder may be
    // there.
    EXPECT_FALSE(fs::exists(product()));
}

TEST_F(UpdateFolderState, CreatesBothFoldersPrivateBeforeTheDownload) {
    const auto result = run();
    ASSERT_FALSE(result.has_value());
    // The failure has to come from sending the request. An earlier error would mean that the
    // folder steps below were never reached.
    EXPECT_TRUE(result.error().starts_with("could not send the request to https://api.korvanel.app/downloads/"))
        << result.error();
    EXPECT_EQ(mode_of(product()), 0700u);
    EXPECT_EQ(mode_of(updates()), 0700u);
    // A download that did not begin leaves no partial file behind.
    EXPECT_FALSE(fs::exists(updates() / "KORVANEL-1.4.2.download"));
}

TEST_F(UpdateFolderState, MakesAnOpenFolderPrivate) {
    fs::create_directories(updates());
    // Both folders start open to everyone, mode 0777, and must end at 0700.
    fs::permissions(product(), fs::perms::all);
    fs::permissions(updates(), fs::perms::all);
    std::ofstream(updates() / "KORVANEL-1.0") << "old installer";
    ASSERT_FALSE(run().has_value());
    EXPECT_EQ(mode_of(product()), 0700u);
    EXPECT_EQ(mode_of(updates()), 0700u);
    // An existing folder of the user's own is tightened in place: its files survive, unlike the
    // replaced entries in the next test.
    EXPECT_EQ(read_text(updates() / "KORVANEL-1.0"), "old installer");
}

TEST_F(UpdateFolderState, ReplacesWhatElseStandsUnderTheFolderNames) {
    const fs::path elsewhere = m_temporary.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // Stands behind the planted links. Cleaning up through a link instead of removing the link
    // would destroy this file.
    std::ofstream(elsewhere / "keep") << "untouched";

    struct Case {
        const char* what;
        // Sets up the wrong entry for one case, after the loop has cleared what the case before it
        // left.
        std::function<void()> plant;
    };
    const Case cases[] = {
        {"updates is a link to another folder",
         [&] {
             fs::create_directories(product());
             fs::create_directory_symlink(elsewhere, updates());
         }},
        {"updates is a file",
         [&] {
             fs::create_directories(product());
             std::ofstream(updates()) << "x";
         }},
        {"KORVANEL is a link", [&] { fs::create_directory_symlink(elsewhere, product()); }},
        {"KORVANEL is a dangling link", [&] { fs::create_symlink(m_temporary.path() / "nowhere", product()); }},
        {"updates belongs to another user",
         [&] {
             fs::create_directories(updates());
             ASSERT_EQ(chown(updates().c_str(), 65534, 65534), 0);
         }},
    };
    for (const auto& c : cases) {
        // Giving a folder to another user needs root, so the case is left out for an ordinary
        // user.
        if (std::string(c.what) == "updates belongs to another user" && geteuid() != 0) continue;
        std::error_code ignored;
        // The first call removes a link or a file, the second a folder with its contents. Neither
        // follows a link, so the folder elsewhere is kept between cases.
        fs::remove(product(), ignored);
        fs::remove_all(product(), ignored);
        c.plant();
        // The run still fails at the refused proxy, but by then the folders have been put right,
        // and that is what the checks look at.
        ASSERT_FALSE(run().has_value()) << c.what;
        EXPECT_FALSE(fs::is_symlink(product())) << c.what;
        // is_directory follows links and would accept a link to a folder, so the link checks are
        // needed beside it.
        EXPECT_FALSE(fs::is_symlink(updates())) << c.what;
        EXPECT_TRUE(fs::is_directory(updates())) << c.what;
        EXPECT_EQ(mode_of(updates()), 0700u) << c.what;
        struct stat status {};
        ASSERT_EQ(stat(updates().c_str(), &status), 0);
        // A mode of 0700 protects nothing if the folder belongs to someone else, so the owner is
        // checked too.
        EXPECT_EQ(status.st_uid, geteuid()) << c.what;
        EXPECT_EQ(read_text(elsewhere / "keep"), "untouched") << c.what;
    }
}

}  // namespace
}  // namespace korvanel::service

namespace korvanel::service {
namespace {

// The whole hand-off against the service double: download, file steps, start and exit.
class InstallUpdate : public testing::WireTest {
protected:
    // What one installation returned and what was true at the moment it asked to exit. The result
    // starts as a failure, so an install that never ran cannot pass for a success.
    struct Outcome {
        Result<Json> result = fail("not run");
        std::vector<int> exit_codes;
        bool installer_ready_at_exit = false;
    };

    Outcome install(const std::string& url, const std::string& version = "1.4.2") {
        Outcome outcome;
        // Worked out with the same naming functions as the command, so the exit function knows
        // which file to look for.
        const fs::path installer = updates() / installer_name(sanitize_version(version));
        outcome.result = install_update(
            url, version,
            [&](int code) {
                outcome.exit_codes.push_back(code);
                // Looked up inside the exit function because the order matters: the installer must
                // be in place and executable before the program is told to end.
                outcome.installer_ready_at_exit = fs::exists(installer) && mode_of(installer) == 0700;
            },
            settings({8s, 180s}));
        return outcome;
    }
    fs::path updates() const { return m_temporary.path() / "KORVANEL" / "updates"; }
    // Directory order is unspecified, so the names are sorted before they are compared. A missing
    // folder gives an empty list.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        if (!fs::exists(updates())) return names;
        for (const auto& entry : fs::directory_iterator(updates())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Writes "$@|pwd" next to itself, so that the test sees what it was started with.
    static inline const std::string kInstaller =
        "#!/bin/sh\n{ printf '%s|' \"$@\"; pwd; } > \"$0.args.part\" && mv \"$0.args.part\" \"$0.args\"\n";

    TemporaryFolder m_temporary;
};

TEST_F(InstallUpdate, DownloadsStartsTheInstallerAndThenAsksToExit) {
    const std::string url = service().put_download("KORVANEL-1.4.2.bin", kInstaller);
    const auto outcome = install(url);
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    EXPECT_EQ(*outcome.result, Json(nullptr));
    // The whole list is compared: exactly one request to exit, with code 0.
    EXPECT_EQ(outcome.exit_codes, std::vector<int>{0});
    EXPECT_TRUE(outcome.installer_ready_at_exit);

    const fs::path installer = updates() / "KORVANEL-1.4.2";
    EXPECT_EQ(read_text(installer), kInstaller);
    EXPECT_EQ(mode_of(installer), 0700u);
    EXPECT_FALSE(fs::exists(updates() / "KORVANEL-1.4.2.download"));
    // The script writes this file beside itself after the command has returned, so the test has to
    // wait for it.
    ASSERT_TRUE(wait_for_file(updates() / "KORVANEL-1.4.2.args"));
    EXPECT_EQ(read_text(updates() / "KORVANEL-1.4.2.args"),
              "/P|/UPDATE|/R|" + fs::canonical(updates()).string() + "\n");

    const auto requests = service().requests();
    ASSERT_EQ(requests.size(), 1u);
    // No authorization header goes out with the download, and the single request shows that
    // nothing is asked for beforehand.
    EXPECT_EQ(requests[0].header_names(), (std::vector<std::string>{"Host", "accept"}));
}

TEST_F(InstallUpdate, ReplacesAnOlderInstallerAndAStaleDownload) {
    fs::create_directories(updates());
    std::ofstream(updates() / "KORVANEL-update") << "old installer";
    // The stale file is longer than the new installer. If it were written over without being cut,
    // the left-over z characters would break the text comparison below.
    std::ofstream(updates() / "KORVANEL-update.download") << std::string(100000, 'z');
    const std::string url = service().put_download("k.bin", kInstaller);
    // Nothing of this version survives the cleaning, so both names use "update" and hit the files
    // planted above.
    const auto outcome = install(url, " /\\: ");
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    EXPECT_EQ(read_text(updates() / "KORVANEL-update"), kInstaller);
    EXPECT_FALSE(fs::exists(updates() / "KORVANEL-update.download"));
    EXPECT_TRUE(wait_for_file(updates() / "KORVANEL-update.args"));
}

TEST_F(InstallUpdate, FollowsARedirectToTheDownloadHost) {
    service().put_download("k.bin", kInstaller);
    service().script(Json::parse(
        R"({"method":"GET","path":"/downloads/latest","replies":[{"status":302,"location":"https://cdn.korvanel.app/downloads/k.bin"}]})"));
    const auto outcome = install("https://api.korvanel.app/downloads/latest");
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    // The file is named after the version, not after "latest" or "k.bin" in the two addresses.
    EXPECT_EQ(read_text(updates() / "KORVANEL-1.4.2"), kInstaller);
    EXPECT_TRUE(wait_for_file(updates() / "KORVANEL-1.4.2.args"));
}

TEST_F(InstallUpdate, WritesNothingAndStaysForAnythingButANonEmptySuccess) {
    struct Case {
        const char* reply;
        const char* error;
    };
    // 299 and 200 are both successes, but an empty body is refused, as there would be nothing to
    // start. 304 counts as a failure although it is no error status.
    const Case cases[] = {
        {R"({"status":404,"json":{"error":"not_found"}})",
         "the server answered 404 Not Found for https://api.korvanel.app/downloads/k.bin"},
        {R"({"status":503,"body":"later"})",
         "the server answered 503 Service Unavailable for https://api.korvanel.app/downloads/k.bin"},
        {R"({"status":304})", "the server answered 304 Not Modified for https://api.korvanel.app/downloads/k.bin"},
        {R"({"status":299})", "the update download is empty"},
        {R"({"status":200})", "the update download is empty"},
    };
    for (const auto& c : cases) {
        service().reset();
        service().script({{"method", "GET"}, {"path", "/downloads/k.bin"}, {"replies", {Json::parse(c.reply)}}});
        const auto outcome = install("https://api.korvanel.app/downloads/k.bin");
        ASSERT_FALSE(outcome.result.has_value()) << c.reply;
        EXPECT_EQ(outcome.result.error(), c.error);
        EXPECT_TRUE(outcome.exit_codes.empty()) << c.reply;
        // The lock file is all that may remain: neither a partial download nor an installer.
        EXPECT_EQ(files(), std::vector<std::string>{".install.lock"}) << c.reply;
    }
}

TEST_F(InstallUpdate, AnInstallerThatCannotStartLeavesTheProgramRunning) {
    // The text has no "#!" line and is no binary, so the system cannot run it and reports 8,
    // ENOEXEC. A missing execute bit would have given 13 instead.
    const std::string url = service().put_download("k.bin", "no program at all");
    const auto outcome = install(url);
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_EQ(outcome.result.error(), "failed to start installer: posix_spawn=8");
    EXPECT_TRUE(outcome.exit_codes.empty());
    // The installer file stays in the folder after the failed start.
    EXPECT_EQ(read_text(updates() / "KORVANEL-1.4.2"), "no program at all");
}

TEST_F(InstallUpdate, RunsOneInstallationAtATime) {
    service().put_download("k.bin", kInstaller);
    // The double holds the first reply until it is released and then lets the stored download
    // through, which keeps the first installation in progress for as long as the test needs.
    service().script(
        Json::parse(R"({"method":"GET","path":"/downloads/k.bin","replies":[{"hold":"first","passthrough":true}]})"));
    Outcome first;
    std::thread running([&] { first = install("https://api.korvanel.app/downloads/k.bin"); });
    // Waits about 4 seconds at most until the first request is held. Without this the second call
    // could win the race and install itself.
    for (int i = 0; i < 400 && service().control("GET", "/holds").at("holds").empty(); ++i)
        std::this_thread::sleep_for(10ms);

    // Another version is refused as well, so the lock covers the whole update folder and not one
    // installer name.
    const auto second = install("https://api.korvanel.app/downloads/k.bin", "9.9.9");
    ASSERT_FALSE(second.result.has_value());
    EXPECT_EQ(second.result.error(), "another update is being installed");
    EXPECT_TRUE(second.exit_codes.empty());

    service().control("POST", "/release", R"({"hold":"first"})");
    // The thread writes first, so it is read only after the join. Its success shows that the
    // refused call did not disturb the installation under way.
    running.join();
    ASSERT_TRUE(first.result.has_value()) << first.result.error();
    EXPECT_EQ(first.exit_codes, std::vector<int>{0});
    EXPECT_TRUE(wait_for_file(updates() / "KORVANEL-1.4.2.args"));
}

}  // namespace
}  // namespace korvanel::service
