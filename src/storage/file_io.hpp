// File operations of the store and the blob cache, with errors worded as the operating system words them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/file_descriptor.hpp"
#include "platform/base/result.hpp"

namespace korvanel::storage {

// Whether the path's metadata can be read (following links); any failure counts as no.
bool has_metadata(const std::filesystem::path& path);

// Creates the folder and every missing parent with mode 0700; an existing folder is no error.
Result<void> create_private_folders(const std::filesystem::path& folder);

// Which file stands under a name, as far as another process's replacing it shows: a rename puts another file
// there (another inode), a write in place changes its size or time.
struct FileIdentity {
    bool exists = false;
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const std::filesystem::path& path);

// With `identity`, also the identity of the file read (of the very file, not of what its name holds later).
Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path, FileIdentity* identity = nullptr);

// Holds an exclusive lock on the folder for as long as the answer lives, against other processes that lock it too
// (other copies of the program replacing the store).
Result<FileDescriptor> lock_folder(const std::filesystem::path& folder);

// The calls that make a replacement durable, one virtual function each, so that a test can watch their
// order or make one fail. Each answers 0 or an errno value; the defaults are the system's own calls.
class FileOperations {
public:
    virtual ~FileOperations() = default;

    // A new file of mode 0600 in `folder` that no other writer can reach: an unnamed one (O_TMPFILE)
    // where the file system has them, else one under a fresh unique name. `name` is empty for an
    // unnamed file, else the name made.
    virtual int create_temporary(const std::filesystem::path& folder, std::string_view stem, FileDescriptor& fd,
                                 std::filesystem::path& name);
    // Gives the unnamed file `fd` the name `path`, which must not exist.
    virtual int link_temporary(int fd, const std::filesystem::path& path);
    virtual int write(int fd, std::span<const std::uint8_t> bytes);
    virtual int sync(int fd);
    virtual int close(FileDescriptor& fd);
    virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to);
    // Renames `from` to `to` only when `to` does not exist (EEXIST when it does).
    virtual int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual int sync_folder(const std::filesystem::path& folder);
    virtual int remove(const std::filesystem::path& path);
    // A second name `to` (which must not exist) for the file `from`.
    virtual int link(const std::filesystem::path& from, const std::filesystem::path& to);
};

FileOperations& system_file_operations();

// Replaces `target` with exactly `bytes` so that a crash at any moment leaves either the old or the
// new content, and so that two writers (two copies of the program) never share a temporary file: the
// bytes go to a temporary file of this write alone (mode 0600), which is synced, closed, given a
// unique name beside `target` and renamed over it; the folder is synced after the rename. On failure
// `target` is as it was and the temporary file is gone.
// With `written`, also the identity of the new file.
Result<void> replace_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                          FileOperations& operations = system_file_operations(), FileIdentity* written = nullptr);

Result<void> remove_file(const std::filesystem::path& path);

// A name beside `target` for a file of this process alone: "<target's name>.<pid>-<16 hex digits>.tmp".
std::filesystem::path temporary_name_beside(const std::filesystem::path& target);

// Removes the files beside `target` named as temporary_name_beside names them whose process no longer runs: what
// a crash left between naming a temporary file and renaming it. Another running copy's files stay.
void remove_abandoned_temporaries(const std::filesystem::path& target,
                                  FileOperations& operations = system_file_operations());

}  // namespace korvanel::storage
