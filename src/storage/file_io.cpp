// POSIX file operations behind the store and the blob cache.
#include "storage/file_io.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/base/file_descriptor.hpp"

namespace korvanel::storage {

namespace {

std::unexpected<std::string> last_error() { return fail(os_error_text(errno)); }

}  // namespace

bool has_metadata(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

Result<void> create_private_folders(const std::filesystem::path& folder) {
    if (folder.empty()) return {};
    if (::mkdir(folder.c_str(), 0700) == 0) return {};
    int error = errno;
    if (error == ENOENT && folder.has_relative_path() && folder.parent_path() != folder) {
        auto parent = create_private_folders(folder.parent_path());
        if (!parent) return parent;
        if (::mkdir(folder.c_str(), 0700) == 0) return {};
        error = errno;
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return fail(os_error_text(error));
}

namespace {

FileIdentity identity_from(const struct stat& info) {
    return {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

}  // namespace

FileIdentity identity_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return identity_from(info);
}

Result<FileDescriptor> lock_folder(const std::filesystem::path& folder) {
    FileDescriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return last_error();
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return last_error();
    }
    return fd;
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path, FileIdentity* identity) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return last_error();
    struct stat info {};
    std::size_t expected = 0;
    const bool known = ::fstat(fd.get(), &info) == 0;
    if (known && identity != nullptr) *identity = identity_from(info);
    if (known && S_ISREG(info.st_mode) && info.st_size > 0) {
        expected = static_cast<std::size_t>(info.st_size);
    }
    // One byte more than the file's size, so that the end shows without growing the buffer.
    std::vector<std::uint8_t> bytes(expected + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) bytes.resize(bytes.size() * 2 + 65536);
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

int FileOperations::create_temporary(const std::filesystem::path& folder, std::string_view stem, FileDescriptor& fd,
                                     std::filesystem::path& name) {
    name.clear();
    fd = FileDescriptor(::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (fd.valid()) return 0;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    // A file system without unnamed files: a fresh name that no other writer can have picked.
    std::string pattern = (folder / (std::string(stem) + ".XXXXXX.tmp")).string();
    fd = FileDescriptor(::mkostemps(pattern.data(), 4, O_CLOEXEC));  // mode 0600
    if (!fd.valid()) return errno;
    name = pattern;
    return 0;
}

int FileOperations::link_temporary(int fd, const std::filesystem::path& path) {
    // Through /proc, as linkat with AT_EMPTY_PATH needs a privilege that users lack.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int FileOperations::write(int fd, std::span<const std::uint8_t> bytes) {
    return write_all(fd, bytes.data(), bytes.size()) ? 0 : errno;
}

int FileOperations::sync(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int FileOperations::close(FileDescriptor& fd) { return fd.close() == 0 ? 0 : errno; }

int FileOperations::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int FileOperations::rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    return ::unlink(from.c_str()) == 0 ? 0 : errno;
}

int FileOperations::sync_folder(const std::filesystem::path& folder) {
    FileDescriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return errno;
    return ::fsync(fd.get()) == 0 ? 0 : errno;
}

int FileOperations::remove(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int FileOperations::link(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

FileOperations& system_file_operations() {
    // Stateless: one shared instance serves every caller on every thread.
    static FileOperations operations;
    return operations;
}

std::filesystem::path temporary_name_beside(const std::filesystem::path& target) {
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != sizeof random) random = 0;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(random));
    return target.parent_path() / (target.filename().string() + "." + std::to_string(::getpid()) + "-" + hex + ".tmp");
}

namespace {

// The process that made a file named by temporary_name_beside for `target`; nothing for any other name.
std::optional<pid_t> maker_of(std::string_view name, std::string_view target) {
    if (!name.starts_with(target) || name.size() <= target.size() || name[target.size()] != '.' ||
        !name.ends_with(".tmp")) {
        return std::nullopt;
    }
    const std::string_view middle = name.substr(target.size() + 1, name.size() - target.size() - 5);
    const auto dash = middle.find('-');
    if (dash == std::string_view::npos || middle.size() - dash - 1 != 16) return std::nullopt;
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(middle.data(), middle.data() + dash, pid);
    if (ec != std::errc{} || end != middle.data() + dash || pid <= 0) return std::nullopt;
    for (const char c : middle.substr(dash + 1)) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return pid;
}

}  // namespace

void remove_abandoned_temporaries(const std::filesystem::path& target, FileOperations& operations) {
    const std::string stem = target.filename().string();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), error)) {
        const auto pid = maker_of(entry.path().filename().string(), stem);
        // A process that still runs may be another copy of the program between naming its file and renaming it.
        if (pid && *pid != ::getpid() && ::kill(*pid, 0) != 0 && errno == ESRCH) operations.remove(entry.path());
    }
}

Result<void> replace_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                          FileOperations& operations, FileIdentity* written) {
    // Writing in place would fail on a folder; the rename below would too, but only after a temporary
    // file had been written for nothing.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) return fail(os_error_text(EISDIR));

    const std::filesystem::path folder = target.parent_path();
    FileDescriptor fd(-1);
    std::filesystem::path named;
    if (const int code = operations.create_temporary(folder, target.filename().string(), fd, named)) {
        return fail(os_error_text(code));
    }
    auto discard = [&](int code) {
        if (!named.empty()) operations.remove(named);
        return fail(os_error_text(code));
    };
    if (const int code = operations.write(fd.get(), bytes)) return discard(code);
    if (const int code = operations.sync(fd.get())) return discard(code);
    // Nothing writes to it after this: a rename keeps its inode, size and time.
    if (struct stat info{}; written != nullptr && ::fstat(fd.get(), &info) == 0) *written = identity_from(info);
    if (named.empty()) {
        // Named only now that it is whole; a crash before this leaves nothing behind.
        for (int attempt = 0; named.empty(); ++attempt) {
            const auto candidate = temporary_name_beside(target);
            const int code = operations.link_temporary(fd.get(), candidate);
            if (code == 0) named = candidate;
            else if (code != EEXIST || attempt >= 8) return discard(code);
        }
    }
    if (const int code = operations.close(fd)) return discard(code);
    if (const int code = operations.rename(named, target)) return discard(code);
    // The fixed temporary name of earlier versions, left by a crash, goes with the next write.
    operations.remove(target.string() + ".tmp");
    // Without this the rename itself may not survive a power loss.
    if (const int code = operations.sync_folder(folder)) return fail(os_error_text(code));
    return {};
}

Result<void> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return last_error();
    return {};
}

}  // namespace korvanel::storage
