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

#include "platform/http/client.hpp"
#include "platform/http/utf8.hpp"
#include "service/network_commands.hpp"
#include "service/url_rules.hpp"

extern char** environ;

namespace korvanel::service {

namespace {

constexpr std::string_view kLockName = ".install.lock";

std::string os_error_text(int code) {
    std::array<char, 256> buffer{};
    const char* text = strerror_r(code, buffer.data(), buffer.size());
    return std::string(text) + " (os error " + std::to_string(code) + ")";
}

std::unexpected<std::string> os_failure() { return std::unexpected(os_error_text(errno)); }

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

    // Closes now and reports what close(2) says: for a written file that is the last word.
    Result<void> close() {
        const int fd = std::exchange(m_fd, -1);
        if (fd >= 0 && ::close(fd) != 0) return os_failure();
        return {};
    }

private:
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    int m_fd;
};

// Opens the folder `name` in `parent` so that it is ours alone: a directory owned by this user with
// mode 0700, reached without following a link. Whatever else stands under that name is removed and
// the folder made afresh; what cannot be removed is an error.
Result<FileDescriptor> open_private_folder(int parent, const char* name) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat status {};
        if (fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(status.st_mode) && status.st_uid == geteuid()) {
                FileDescriptor folder(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!folder) {
                    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) continue;  // replaced meanwhile
                    return os_failure();
                }
                struct stat opened {};
                if (fstat(folder.get(), &opened) != 0) return os_failure();
                if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino) continue;
                if ((opened.st_mode & 07777) != 0700 && fchmod(folder.get(), 0700) != 0) return os_failure();
                return folder;
            }
            if (unlinkat(parent, name, S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) != 0) return os_failure();
        } else if (errno != ENOENT) {
            return os_failure();
        }
        if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return os_failure();
    }
    return std::unexpected(os_error_text(EEXIST));
}

std::string temporary_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir != nullptr && *tmpdir != '\0' ? std::string(tmpdir) : std::string("/tmp");
}

Result<FileDescriptor> open_update_folder() {
    FileDescriptor temporary(open(temporary_folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!temporary) return os_failure();
    auto product = open_private_folder(temporary.get(), "KORVANEL");
    if (!product) return std::unexpected(std::move(product.error()));
    return open_private_folder(product->get(), "updates");
}

// One installation at a time, also across two copies of the program: both would write the same
// download file. The lock goes with the descriptor.
Result<FileDescriptor> lock_installation(int folder) {
    FileDescriptor lock(openat(folder, kLockName.data(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock) return os_failure();
    if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return fail("another update is being installed");
        return os_failure();
    }
    return lock;
}

Result<void> write_installer(int folder, const std::string& name, std::string_view bytes) {
    FileDescriptor file(openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!file) return os_failure();
    if (fchmod(file.get(), 0700) != 0) return os_failure();
    while (!bytes.empty()) {
        const ssize_t written = write(file.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return os_failure();
        }
        if (written == 0) return std::unexpected(os_error_text(EIO));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // The installer that starts must be complete on disk.
    if (fsync(file.get()) != 0) return os_failure();
    return file.close();
}

bool is_valid_utf8(std::string_view text) {
    std::string decoded;
    http::Utf8Decoder decoder;
    decoder.feed(text, decoded);
    decoder.finish(decoded);
    return decoded == text;
}

}  // namespace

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

std::filesystem::path update_folder() { return std::filesystem::path(temporary_folder()) / "KORVANEL" / "updates"; }

Result<void> launch_installer(const std::filesystem::path& installer) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::canonical(installer, error);
    if (error) path = installer;
    const std::string text = path.string();
    if (!is_valid_utf8(text)) return fail("update path contains invalid characters");
    const std::string folder = path.parent_path().string();

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0 || posix_spawnattr_init(&attributes) != 0) {
        return fail("failed to start installer: posix_spawn=" + std::to_string(ENOMEM));
    }
    int code = folder.empty() ? 0 : posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    sigset_t no_signals;
    sigset_t default_signals;
    sigemptyset(&no_signals);
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    if (code == 0) code = posix_spawnattr_setsigmask(&attributes, &no_signals);
    if (code == 0) code = posix_spawnattr_setsigdefault(&attributes, &default_signals);
    if (code == 0) {
        code = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    if (code == 0) {
        std::array<char*, 5> argv = {const_cast<char*>(text.c_str()), const_cast<char*>("/P"),
                                     const_cast<char*>("/UPDATE"), const_cast<char*>("/R"), nullptr};
        pid_t child = 0;
        code = posix_spawn(&child, text.c_str(), &actions, &attributes, argv.data(), environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (code != 0) return fail("failed to start installer: posix_spawn=" + std::to_string(code));
    return {};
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
    auto lock = lock_installation(folder->get());
    if (!lock) return fail(std::move(lock.error()));

    // The client, and with it every connection, is gone before the file work starts.
    std::string body;
    {
        auto client = http::Client::create(client_settings);
        if (!client) return fail(std::move(client.error()));
        const http::Request request{"GET", target->href(), {}, std::nullopt};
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

    if (auto written = write_installer(folder->get(), download, body); !written) return fail(std::move(written.error()));
    if (renameat(folder->get(), download.c_str(), folder->get(), installer.c_str()) != 0) return os_failure();

    if (auto started = launch_installer(update_folder() / installer); !started) return fail(std::move(started.error()));
    request_exit(0);
    return Json(nullptr);
}

Result<Json> install_update(const std::string& url, const std::string& version, const ExitFn& request_exit) {
    return install_update(url, version, request_exit, http::Settings{kInstallUpdateLimits});
}

}  // namespace korvanel::service
