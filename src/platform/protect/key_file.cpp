// The key file that holds the data key when no Secret Service runs on the session bus.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/base/file_descriptor.hpp"
#include "platform/protect/key_source.hpp"

namespace korvanel::protect {

namespace {

// Keeps a key as the raw bytes of one regular file. Reading accepts only a file of exactly the
// key's size and tells a missing file, which is an empty result, from one that cannot be used,
// which is an error. Storing goes through a temporary file beside the target and falls back on
// reading when the target already exists, so the caller must go on with the returned key, not the
// one it passed in.
std::string system_error(const std::string& what, int code) {
    return what + ": " + std::strerror(code) + " (os error " + std::to_string(code) + ")";
}

class KeyFileSource final : public KeySource {
public:
    explicit KeyFileSource(std::filesystem::path path) : m_path(std::move(path)) {}

    Result<bool> available() override { return true; }

    Result<std::optional<SecretKey>> find() override {
        // With O_NOFOLLOW a symbolic link at the path itself fails to open, and so counts as an
        // error, not as a missing key.
        FileDescriptor fd(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (fd.get() < 0) {
            if (errno == ENOENT) return std::optional<SecretKey>{};
            return fail(system_error("cannot open the key file", errno));
        }
        struct stat info {};
        // Inspects the open descriptor, not the path, so the checks and the reads concern the same
        // file even if the name is replaced meanwhile.
        if (::fstat(fd.get(), &info) != 0) return fail(system_error("cannot inspect the key file", errno));
        if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(SecretKey::size)) {
            return fail("the key file is damaged");
        }
        WipedKeyBytes buffer;
        std::size_t filled = 0;
        // One read may return fewer bytes than asked for, so it repeats until the buffer is full;
        // an end of file before that means the file shrank after the size check.
        while (filled < buffer.bytes.size()) {
            const ssize_t got = ::read(fd.get(), buffer.bytes.data() + filled, buffer.bytes.size() - filled);
            if (got < 0) {
                if (errno == EINTR) continue;
                return fail(system_error("cannot read the key file", errno));
            }
            if (got == 0) return fail("the key file is damaged");
            filled += static_cast<std::size_t>(got);
        }
        return std::optional<SecretKey>(SecretKey::from_bytes(buffer.bytes));
    }

    Result<SecretKey> store(SecretKey fresh) override {
        // Write a private temporary file, make it durable, then publish it with link(2), which never
        // replaces an existing key: a crash leaves no partial key, and a second writer keeps the first key.
        std::string pattern = m_path.string() + ".XXXXXX";
        // Replaces the X's in `pattern` with the name it chose, so `temporary` can only be set
        // afterwards. Sharing the key file's folder keeps both names on one file system, which
        // link needs.
        FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));  // mkostemp creates mode 0600
        if (fd.get() < 0) return fail(system_error("cannot create the key file", errno));
        const std::filesystem::path temporary = pattern;
        // Takes the error code as an argument, read before unlink can change errno.
        auto discard = [&](const std::string& what, int code) {
            ::unlink(temporary.c_str());
            return fail(system_error(what, code));
        };
        if (!write_all(fd.get(), fresh.bytes().data(), fresh.bytes().size())) {
            return discard("cannot write the key file", errno);
        }
        // The contents must reach the disk before the final name exists, or a crash could leave
        // that name on an incomplete file.
        if (::fsync(fd.get()) != 0) return discard("cannot sync the key file", errno);
        if (fd.close() != 0) return discard("cannot write the key file", errno);

        const int linked = ::link(temporary.c_str(), m_path.c_str());
        // Saved at once, since the unlink below may overwrite errno. That unlink runs in either
        // case: after a successful link the file lives on under m_path.
        const int link_error = errno;
        ::unlink(temporary.c_str());
        if (linked != 0) {
            if (link_error != EEXIST) return fail(system_error("cannot publish the key file", link_error));
            auto existing = find();
            if (!existing) return fail(existing.error());
            if (!*existing) return fail("the key file vanished while it was made");
            return std::move(**existing);
        }
        // Syncing the file does not cover its new directory entry, so the folder is synced too. If
        // this fails, the key file stays in place and a later find can return it.
        FileDescriptor folder(::open(m_path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() < 0 || ::fsync(folder.get()) != 0) {
            return fail(system_error("cannot sync the key file's folder", errno));
        }
        return fresh;
    }

private:
    std::filesystem::path m_path;
};

}  // namespace

std::unique_ptr<KeySource> make_key_file_source(std::filesystem::path path) {
    return std::make_unique<KeyFileSource>(std::move(path));
}

}  // namespace korvanel::protect
