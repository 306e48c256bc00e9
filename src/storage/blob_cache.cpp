// save_local_blob, read_local_blob and delete_local_blob.
#include "storage/blob_cache.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "storage/app_data.hpp"
#include "storage/file_io.hpp"
#include "storage/utf8.hpp"

namespace korvanel::storage {

namespace {

// Saves, reads and deletes blobs as pairs of files: the bytes under the identifier, and the media
// type beside them in a ".mime" file. Each operation comes in two forms. The short one checks the
// address, resolves the app data folder and hands over to the one that takes the folder. That one
// gets its path from local_blob_path, which checks the address again and creates the kind's
// folder, so reads and deletes create it too. The blob file alone decides whether a blob exists;
// the media type is secondary.
constexpr std::array<std::string_view, 3> blob_kinds = {"file", "image-full", "image-thumb"};
// The type reported when the ".mime" file is missing, unreadable or not UTF-8.
constexpr std::string_view unknown_media_type = "application/octet-stream";

// Checks made before the app data folder is resolved, so that their texts win over environment errors.
Result<void> check_blob_address(const std::string& kind, const std::string& id) {
    if (!is_local_blob_kind(kind)) return fail("unsupported local blob kind");
    if (!is_local_blob_id(id)) return fail("invalid local blob id");
    return {};
}

// The identifier never holds ".", so these names can never be another blob's.
std::filesystem::path media_type_path(const std::filesystem::path& blob, const std::string& id) {
    // Kept in the kind's own folder, so "blobs/file/ab1" pairs with "blobs/file/ab1.mime", and the
    // same identifier under another kind has its own type.
    return blob.parent_path() / (id + ".mime");
}

}  // namespace

bool is_local_blob_kind(const std::string& kind) {
    // The kind becomes a folder name in local_blob_path, so a new entry in the list also means a
    // new folder on disk.
    return std::find(blob_kinds.begin(), blob_kinds.end(), kind) != blob_kinds.end();
}

bool is_local_blob_id(const std::string& id) {
    // The identifier becomes a file name, so "/" and "." must stay out: "a/b" would reach another
    // folder, and "ab.mime" would be the media-type file of "ab". The explicit ranges do not
    // depend on the locale.
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

Result<std::filesystem::path> local_blob_path(const std::filesystem::path& app_folder, const std::string& kind,
                                              const std::string& id) {
    // Checked before the path is built, as callers that pass their own folder have had no earlier
    // check.
    auto checked = check_blob_address(kind, id);
    if (!checked) return fail(checked.error());
    const std::filesystem::path folder = app_folder / "blobs" / kind;
    auto created = create_private_folders(folder);
    if (!created) return fail(created.error());
    return folder / id;
}

Json serialize_local_blob_reply(const std::string& content_type, const std::vector<std::uint8_t>& bytes) {
    Json reply = Json::object();
    reply["content_type"] = content_type;
    reply["bytes"] = bytes;
    return reply;
}

Result<Json> save_local_blob(const std::filesystem::path& app_folder, const std::string& kind, const std::string& id,
                             const std::string& content_type, const std::vector<std::uint8_t>& bytes) {
    // Tested ahead of local_blob_path, so an empty blob creates no folder and leaves an existing
    // blob as it was.
    if (bytes.empty()) return fail("empty blob");
    auto blob = local_blob_path(app_folder, kind, id);
    if (!blob) return fail(blob.error());

    // Each file is replaced whole, so a crash never leaves a blob cut short; the pair is not one step,
    // and a failure between the two leaves the new blob beside the older media type.
    auto written = replace_file(*blob, bytes);
    if (!written) return fail(written.error());
    const std::filesystem::path media_type = media_type_path(*blob, id);
    // Stored unchecked, as the UTF-8 test happens on reading. An empty type is written as an empty
    // file and reads back as empty, not as the default.
    const std::span type_bytes(reinterpret_cast<const std::uint8_t*>(content_type.data()), content_type.size());
    auto typed = replace_file(media_type, type_bytes);
    if (!typed) return fail(typed.error());
    return Json(nullptr);
}

Result<Json> read_local_blob(const std::filesystem::path& app_folder, const std::string& kind, const std::string& id) {
    auto blob = local_blob_path(app_folder, kind, id);
    if (!blob) return fail(blob.error());
    // A missing blob answers null even when a media-type file is still there.
    if (!has_metadata(*blob)) return Json(nullptr);
    auto bytes = read_whole_file(*blob);
    if (!bytes) return fail(bytes.error());

    std::string content_type(unknown_media_type);
    // Trouble with the type never fails the read; the bytes are returned with the default type
    // instead.
    if (auto type_bytes = read_whole_file(media_type_path(*blob, id)); type_bytes && !find_utf8_error(*type_bytes)) {
        content_type.assign(type_bytes->begin(), type_bytes->end());
    }
    return serialize_local_blob_reply(content_type, *bytes);
}

Result<Json> delete_local_blob(const std::filesystem::path& app_folder, const std::string& kind,
                               const std::string& id) {
    auto blob = local_blob_path(app_folder, kind, id);
    if (!blob) return fail(blob.error());
    // The blob goes first, so if removing the type then fails, a read already answers null. The
    // two existence checks are independent, so calling again removes a type file left over from
    // such a failure.
    if (has_metadata(*blob)) {
        auto removed = remove_file(*blob);
        if (!removed) return fail(removed.error());
    }
    const std::filesystem::path media_type = media_type_path(*blob, id);
    if (has_metadata(media_type)) {
        auto removed = remove_file(media_type);
        if (!removed) return fail(removed.error());
    }
    return Json(nullptr);
}

Result<Json> save_local_blob(const std::string& kind, const std::string& id, const std::string& content_type,
                             const std::vector<std::uint8_t>& bytes) {
    // Repeated from the overload called below, because there it would come only after the address
    // and folder errors.
    if (bytes.empty()) return fail("empty blob");
    auto checked = check_blob_address(kind, id);
    if (!checked) return fail(checked.error());
    auto folder = app_data_dir();
    if (!folder) return fail(folder.error());
    return save_local_blob(*folder, kind, id, content_type, bytes);
}

Result<Json> read_local_blob(const std::string& kind, const std::string& id) {
    // A bad kind or identifier is reported without reading the environment or creating the app
    // data folder.
    auto checked = check_blob_address(kind, id);
    if (!checked) return fail(checked.error());
    auto folder = app_data_dir();
    if (!folder) return fail(folder.error());
    return read_local_blob(*folder, kind, id);
}

Result<Json> delete_local_blob(const std::string& kind, const std::string& id) {
    auto checked = check_blob_address(kind, id);
    if (!checked) return fail(checked.error());
    auto folder = app_data_dir();
    if (!folder) return fail(folder.error());
    // The folder is resolved on each call, so a changed environment takes effect at the next one.
    return delete_local_blob(*folder, kind, id);
}

}  // namespace korvanel::storage
