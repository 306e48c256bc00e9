// The durable, protected copy of the app store document: the commands read_app_store and write_app_store.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/json.hpp"
#include "platform/base/result.hpp"
#include "platform/protect/protect.hpp"
#include "storage/file_io.hpp"

namespace korvanel::storage {

// The document text exactly as it was written (a JSON string), or null when there is no store file.
// A file that does not open with the user's key is taken as plain text when it is UTF-8.
Result<Json> read_app_store();
Result<Json> read_app_store(const std::filesystem::path& app_folder, protect::DataProtector& protector);

// What a stored file is to the host that holds the document: the answer of read_app_store, and whether the
// file must be kept aside before anything is written over it, because the page cannot take it as a document:
// `unopened` when it is sealed but no key at hand opens it (the keyring is locked or absent, or the key is
// gone), `damaged` when it is neither a sealed document nor a text document, or cannot be read at all.
enum class StoreCondition { usable, unopened, damaged };

struct StoredFile {
    Result<Json> answer;
    StoreCondition condition = StoreCondition::usable;
    std::string reason;  // why it cannot be taken, worded without secrets
};

StoredFile inspect_app_store(const std::filesystem::path& app_folder, protect::DataProtector& protector);

// A file kept aside: its name in the app folder and its document text, when it opens now.
struct KeptStore {
    std::string name;
    std::string text;
};

// Moves "store.json" aside, never over an existing file, under "store.unopened-<UTC time>.json" or
// "store.damaged-<UTC time>.json" (with "-2", "-3"... when that name is taken), and answers the name;
// nothing (an empty name) when there is no "store.json" to keep.
Result<std::string> keep_store_aside(const std::filesystem::path& app_folder, StoreCondition condition,
                                     FileOperations& operations = system_file_operations());

// The stores kept aside as unopened that open now, oldest first.
std::vector<KeptStore> kept_stores_that_open(const std::filesystem::path& app_folder,
                                             protect::DataProtector& protector);

// Renames a kept store whose notes are back in the store to "store.recovered-<its time>.json"; answers the
// new name.
Result<std::string> retire_kept_store(const std::filesystem::path& app_folder, const std::string& name,
                                      FileOperations& operations = system_file_operations());

// Protects `raw` and replaces "store.json" with it through a temporary file of this write alone;
// answers null.
Result<Json> write_app_store(const std::string& raw);
Result<Json> write_app_store(const std::filesystem::path& app_folder, protect::DataProtector& protector,
                             const std::string& raw, FileOperations& operations = system_file_operations());

}  // namespace korvanel::storage
