// The blob cache: image and file bytes kept under the app data folder, one file per blob, with its media type beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/json.hpp"
#include "platform/base/result.hpp"

namespace korvanel::storage {

// "file", "image-full" or "image-thumb", compared byte for byte.
bool is_local_blob_kind(const std::string& kind);

// Letters, digits, "-" and "_" of ASCII only; the empty identifier passes.
bool is_local_blob_id(const std::string& id);

// "blobs/<kind>/<id>" in the app folder, with "blobs/<kind>" created (mode 0700); the kind is checked
// first ("unsupported local blob kind"), then the identifier ("invalid local blob id").
Result<std::filesystem::path> local_blob_path(const std::filesystem::path& app_folder, const std::string& kind,
                                              const std::string& id);

// A LocalBlobReply: `content_type`, then `bytes` as an array of numbers.
Json serialize_local_blob_reply(const std::string& content_type, const std::vector<std::uint8_t>& bytes);

// save_local_blob: "empty blob" comes before every other check; answers null.
Result<Json> save_local_blob(const std::string& kind, const std::string& id, const std::string& content_type,
                             const std::vector<std::uint8_t>& bytes);
Result<Json> save_local_blob(const std::filesystem::path& app_folder, const std::string& kind, const std::string& id,
                             const std::string& content_type, const std::vector<std::uint8_t>& bytes);

// read_local_blob: the LocalBlobReply, or null when the blob is absent.
Result<Json> read_local_blob(const std::string& kind, const std::string& id);
Result<Json> read_local_blob(const std::filesystem::path& app_folder, const std::string& kind, const std::string& id);

// delete_local_blob: removes the blob and its media-type file; an absent blob is no error; answers null.
Result<Json> delete_local_blob(const std::string& kind, const std::string& id);
Result<Json> delete_local_blob(const std::filesystem::path& app_folder, const std::string& kind, const std::string& id);

}  // namespace korvanel::storage
