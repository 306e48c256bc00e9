// install_update: the installer is downloaded into a private folder, flushed, renamed and started,
// and the program then asks to end so that the installer can replace it.
#include "service/install_update.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/file_descriptor.hpp"
#include "platform/http/client.hpp"
#include "platform/http/utf8.hpp"
#include "service/network_commands.hpp"
#include "service/url_rules.hpp"

// Fetches an update installer over HTTP and hands the machine over to it. install_update drives
// the sequence: the URL is checked, the update folder opened and locked, the whole body gathered
// in memory, then written, renamed and spawned, and the exit requested last. A failure at any step
// returns an error without requesting the exit. File work goes through the descriptor of the
// opened folder rather than its path, so a folder swapped in under the same name later does not
// redirect it.
extern char** environ;

namespace korvanel::service {

namespace {

constexpr std::string_view kLockName = ".install.lock";

// Reads errno, so it has to come directly after the failed call, before another call can overwrite
// the value.
std::unexpected<std::string> os_failure() { return std::unexpected(os_error_text(errno)); }

// Opens the folder `name` in `parent` so that it is ours alone: a directory owned by this user with
// mode 0700, reached without following a link. Whatever else stands under that name is removed and
// the folder made afresh; what cannot be removed is an error.
Result<FileDescriptor> open_private_folder(int parent, const char* name) {
    // A missing folder takes two rounds: the first gets ENOENT and creates it, the second opens
    // and checks it like one that already stood there. The third leaves room for one change by
    // another process in between.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat status {};
        if (fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(status.st_mode) && status.st_uid == geteuid()) {
                FileDescriptor folder(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!folder.valid()) {
                    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) continue;  // replaced meanwhile
                    return os_failure();
                }
                struct stat opened {};
                if (fstat(folder.get(), &opened) != 0) return os_failure();
                // The name was looked up twice, by fstatat and by openat. Only equal device and
                // inode numbers prove that the folder opened is the one whose owner was checked;
                // otherwise the round starts again.
                if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino) continue;
                if ((opened.st_mode & 07777) != 0700 && fchmod(folder.get(), 0700) != 0) return os_failure();
                return folder;
            }
            // A link is removed itself, not its target. AT_REMOVEDIR takes only an empty
            // directory, so another user's folder with content ends in an error here.
            if (unlinkat(parent, name, S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) != 0) return os_failure();
        } else if (errno != ENOENT) {
            return os_failure();
        }
        // EEXIST means someone else made the name first; the next round judges what stands there
        // instead of trusting it.
        if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return os_failure();
    }
    return std::unexpected(os_error_text(EEXIST));
}

// The user's runtime folder, else the cache folder: private to the user, unlike the shared /tmp
// where another account could take the name first.
Result<std::filesystem::path> update_base_folder() {
    // An unset, empty or relative value is passed over and the next variable tried.
    for (const char* variable : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] == '/') return std::filesystem::path(value);
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return fail("the user's home folder is not known (HOME is not set)");
    return std::filesystem::path(home) / ".cache";
}

Result<FileDescriptor> open_update_folder() {
    auto base = update_base_folder();
    if (!base) return std::unexpected(std::move(base.error()));
    std::error_code ignored;
    // Errors are ignored here because the open below fails and reports the reason if the folder is
    // still unusable. Only a base created here has its mode changed; an existing one keeps its
    // own.
    if (!std::filesystem::exists(*base, ignored)) {
        std::filesystem::create_directories(*base, ignored);
        ::chmod(base->c_str(), 0700);
    }
    FileDescriptor folder(open(base->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return os_failure();
    auto product = open_private_folder(folder.get(), "KORVANEL");
    if (!product) return std::unexpected(std::move(product.error()));
    return open_private_folder(product->get(), "updates");
}

// One installation at a time, also across two copies of the program: both would write the same
// download file. The lock goes with the descriptor.
Result<FileDescriptor> lock_installation(int folder) {
    // The lock file stays in place after use; it is the flock on it that counts, not its
    // existence. O_CLOEXEC keeps the started installer from inheriting the descriptor and holding
    // the lock on.
    FileDescriptor lock(openat(folder, kLockName.data(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.valid()) return os_failure();
    if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return fail("another update is being installed");
        return os_failure();
    }
    return lock;
}

Result<void> write_installer(int folder, const std::string& name, std::string_view bytes) {
    // O_TRUNC discards what an interrupted download left under this name.
    FileDescriptor file(openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!file.valid()) return os_failure();
    // The mode given to openat is narrowed by the umask and ignored for a file that already
    // exists, so the execute permission is set explicitly.
    if (fchmod(file.get(), 0700) != 0) return os_failure();
    if (!write_all(file.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) return os_failure();
    // The installer that starts must be complete on disk.
    if (fsync(file.get()) != 0) return os_failure();
    // Closed by hand to catch a late write error, and because Linux refuses to execute a file that
    // is still open for writing (ETXTBSY).
    if (file.close() != 0) return os_failure();
    return {};
}

// Text counts as valid when decoding gives back exactly the same bytes; finish is called so that a
// sequence cut off at the end is judged too.
bool is_valid_utf8(std::string_view text) {
    std::string decoded;
    http::Utf8Decoder decoder;
    decoder.feed(text, decoded);
    decoder.finish(decoded);
    return decoded == text;
}

}  // namespace

// With "/" dropped, the tag cannot leave the folder: "1.2/../x" becomes "1.2..x", part of a single
// file name. Nothing kept may leave an empty tag, which installer_name handles.
std::string sanitize_version(std::string_view version) {
    std::string tag;
    for (const char c : version) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_';
        if (keep) tag += c;
    }
    return tag;
}

std::string installer_name(std::string_view version_tag) {
    return "KORVANEL-" + (version_tag.empty() ? std::string("update") : std::string(version_tag));
}

std::string download_name(std::string_view version_tag) { return installer_name(version_tag) + ".download"; }

Result<std::filesystem::path> update_folder() {
    auto base = update_base_folder();
    if (!base) return std::unexpected(std::move(base.error()));
    return *base / "KORVANEL" / "updates";
}

Result<void> launch_installer(int folder, const std::filesystem::path& folder_path, const std::string& name) {
    if (!is_valid_utf8((folder_path / name).string())) return fail("update path contains invalid characters");
    // Started from the folder that was checked, through its descriptor: no path is looked up again.
    const std::string program = "./" + name;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0 || posix_spawnattr_init(&attributes) != 0) {
        return fail("failed to start installer: posix_spawn=" + std::to_string(ENOMEM));
    }
    // These calls return their error number instead of setting errno. The first failure stays in
    // `code` and skips the remaining steps, while both objects are still destroyed below.
    int code = posix_spawn_file_actions_addfchdir_np(&actions, folder);
    sigset_t no_signals;
    sigset_t default_signals;
    sigemptyset(&no_signals);
    sigemptyset(&default_signals);
    // Blocked and ignored signals survive an exec. The installer therefore starts with an empty
    // mask and with SIGPIPE at its default action, whatever this process has set.
    sigaddset(&default_signals, SIGPIPE);
    if (code == 0) code = posix_spawnattr_setsigmask(&attributes, &no_signals);
    if (code == 0) code = posix_spawnattr_setsigdefault(&attributes, &default_signals);
    if (code == 0) {
        // Without these flags the mask and the default set stored above would have no effect.
        code =
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    if (code == 0) {
        std::array<char*, 5> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("/P"),
                                     const_cast<char*>("/UPDATE"), const_cast<char*>("/R"), nullptr};
        pid_t child = 0;
        // The file actions run in the child before the exec, so "./" already means the update
        // folder.
        code = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (code != 0) return fail("failed to start installer: posix_spawn=" + std::to_string(code));
    return {};
}

// A bare file name has no parent path and is looked for in the current folder.
Result<void> launch_installer(const std::filesystem::path& installer) {
    const auto folder_path = installer.has_parent_path() ? installer.parent_path() : std::filesystem::path(".");
    FileDescriptor folder(open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return fail("failed to start installer: posix_spawn=" + std::to_string(errno));
    return launch_installer(folder.get(), folder_path, installer.filename().string());
}

Result<Json> install_update(const std::string& url, const std::string& version, const ExitFn& request_exit,
                            const http::Settings& client_settings) {
    auto target = validate_api_url(url, kInstallUpdatePrefixes);
    if (!target) return fail(std::move(target.error()));

    const std::string tag = sanitize_version(version);
    const std::string installer = installer_name(tag);
    const std::string download = download_name(tag);

    auto folder = open_update_folder();
    if (!folder) return fail(std::move(folder.error()));
    // Taken before the download, so a second copy is turned away before it fetches anything, and
    // held until this function returns, past the start of the installer.
    auto lock = lock_installation(folder->get());
    if (!lock) return fail(std::move(lock.error()));

    // The client, and with it every connection, is gone before the file work starts.
    std::string body;
    {
        auto client = http::Client::create(client_settings);
        if (!client) return fail(std::move(client.error()));
        const http::Request request{"GET", target->href(), {}, std::nullopt};
        // Kept outside the receiver because the status is needed again after the exchange, to tell
        // a refused body from a finished download.
        std::uint16_t status = 0;
        const http::Receiver receiver{
            [&](const http::ResponseHead& head) {
                status = head.status;
                // Only a success carries an installer; the body of anything else is not read.
                return status >= 200 && status <= 299;
            },
            [&](std::string_view piece) -> Result<void> {
                body.append(piece);
                return {};
            },
        };
        if (auto done = client->exchange(request, receiver); !done) return fail(std::move(done.error()));
        if (status < 200 || status > 299) return fail(http::status_error(status, request.url));
        if (body.empty()) return fail("the update download is empty");
    }

    if (auto written = write_installer(folder->get(), download, body); !written)
        return fail(std::move(written.error()));
    // Within one folder the rename replaces an earlier installer of the same version in a single
    // step, so the final name never stands for a half-written file.
    if (renameat(folder->get(), download.c_str(), folder->get(), installer.c_str()) != 0) return os_failure();

    auto folder_path = update_folder();
    if (!folder_path) return fail(std::move(folder_path.error()));
    if (auto started = launch_installer(folder->get(), *folder_path, installer); !started) {
        return fail(std::move(started.error()));
    }
    // Reached only once the installer has been started; after any failure the program keeps
    // running.
    request_exit(0);
    return Json(nullptr);
}

Result<Json> install_update(const std::string& url, const std::string& version, const ExitFn& request_exit) {
    return install_update(url, version, request_exit, http::Settings{kInstallUpdateLimits});
}

}  // namespace korvanel::service
