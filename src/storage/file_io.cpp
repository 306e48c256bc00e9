// POSIX file operations behind the store and the blob cache.
#include "storage/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/file_descriptor.hpp"

namespace korvanel::storage {

namespace {

std::unexpected<std::string> last_error() { return fail(os_error_text(errno)); }

Result<void> sync_folder(const std::filesystem::path& folder) {
    FileDescriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return last_error();
    if (::fsync(fd.get()) != 0) return last_error();
    return {};
}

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

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return last_error();
    struct stat info {};
    std::size_t expected = 0;
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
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

Result<void> replace_file(const std::filesystem::path& target, const std::filesystem::path& temporary,
                          std::span<const std::uint8_t> bytes) {
    // Writing in place would fail on a folder; the rename below would too, but only after a temporary
    // file had been written for nothing.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) return fail(os_error_text(EISDIR));

    // A leftover temporary file may carry another mode or be a link; start from nothing.
    ::unlink(temporary.c_str());
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid()) return last_error();

    auto discard = [&](int code) {
        ::unlink(temporary.c_str());
        return fail(os_error_text(code));
    };
    if (!write_all(fd.get(), bytes.data(), bytes.size())) return discard(errno);
    if (::fsync(fd.get()) != 0) return discard(errno);
    if (fd.close() != 0) return discard(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return discard(errno);
    // Without this the rename itself may not survive a power loss.
    return sync_folder(target.parent_path());
}

Result<void> remove_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return last_error();
    return {};
}

}  // namespace korvanel::storage
