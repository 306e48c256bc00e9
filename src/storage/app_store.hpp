// The durable, protected copy of the app store document: the commands read_app_store and write_app_store.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/json.hpp"
#include "platform/base/result.hpp"
#include "platform/protect/protect.hpp"
#include "storage/file_io.hpp"
#include "storage/store_split.hpp"

namespace korvanel::storage {

// The document text exactly as it was written (a JSON string), or null when there is no store file.
// A file that does not open with the user's key is taken as plain text when it is UTF-8.
Result<Json> read_app_store();
Result<Json> read_app_store(const std::filesystem::path& app_folder, protect::DataProtector& protector);

// What a stored file is to the host that holds the document: the answer of read_app_store, and whether the
// file must be kept aside before anything is written over it, because the page cannot take it as a document:
// `unopened` when it is sealed but no key at hand opens it (the keyring is locked or absent, or the key is
// gone), `damaged` when it is neither a sealed document nor a text document (or one whose `notes` is not a list),
// cannot be read at all, or is sealed and does not open with the key that opens the previous generation.
//
// Each write keeps the file it replaces as "store.previous.json", renamed there only once the new file is
// durable. A damaged file's answer is the previous generation's document when that opens; so is the answer
// when there is no "store.json" (a damaged one went aside before anything replaced it).
enum class StoreCondition { usable, unopened, damaged };

struct StoredFile {
    Result<Json> answer;
    StoreCondition condition = StoreCondition::usable;
    std::string reason;                  // why it cannot be taken, worded without secrets
    std::optional<DocumentSplit> split;  // the answer's text in parts, when it cuts
    bool from_previous = false;          // the answer is the previous generation's
    FileIdentity identity;               // of "store.json" as it was read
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

// The stores kept aside that open now, oldest first: the unopened and unmerged ones, and the damaged ones that are
// sealed documents after all.
std::vector<KeptStore> kept_stores_that_open(const std::filesystem::path& app_folder,
                                             protect::DataProtector& protector);

// Renames a kept store (unopened or damaged) whose notes are back in the store to "store.recovered-<its time>.json";
// answers the new name.
Result<std::string> retire_kept_store(const std::filesystem::path& app_folder, const std::string& name,
                                      FileOperations& operations = system_file_operations());

// Removes the temporary files of writes that a crash cut short ("store.json.<pid>-<hex>.tmp" and the previous
// generation's second name) whose process no longer runs.
void remove_abandoned_store_files(const std::filesystem::path& app_folder,
                                  FileOperations& operations = system_file_operations());

// Protects `raw` and replaces "store.json" with it through a temporary file of this write alone;
// answers null.
Result<Json> write_app_store(const std::string& raw);
// With `written`, also the identity of the new "store.json".
Result<Json> write_app_store(const std::filesystem::path& app_folder, protect::DataProtector& protector,
                             const std::string& raw, FileOperations& operations = system_file_operations(),
                             FileIdentity* written = nullptr);

// Seals `raw` into "store.unmerged-<UTC time>.json", a kept copy offered at the next start like an unopened one:
// a document this host could not put over another copy's newer file, as it ended with no page left to merge them.
Result<std::string> keep_unmerged_store(const std::filesystem::path& app_folder, protect::DataProtector& protector,
                                        const std::string& raw, FileOperations& operations = system_file_operations());

}  // namespace korvanel::storage
