// File operations of the store and the blob cache, with errors worded as the operating system words them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/base/file_descriptor.hpp"
#include "platform/base/result.hpp"

namespace korvanel::storage {


// Whether the path's metadata can be read (following links); any failure counts as no.
bool has_metadata(const std::filesystem::path& path);

// Creates the folder and every missing parent with mode 0700; an existing folder is no error.
Result<void> create_private_folders(const std::filesystem::path& folder);

Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path);

// Replaces `target` with exactly `bytes` so that a crash at any moment leaves either the old or the
// new content: the bytes go to `temporary` (mode 0600, made afresh), which is synced, renamed over
// `target`, and the folder is synced after the rename. On failure `target` is as it was and the
// temporary file is removed.
Result<void> replace_file(const std::filesystem::path& target, const std::filesystem::path& temporary,
                          std::span<const std::uint8_t> bytes);

Result<void> remove_file(const std::filesystem::path& path);

}  // namespace korvanel::storage
