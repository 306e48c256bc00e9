// The durable, protected copy of the app store document: the commands read_app_store and write_app_store.
#pragma once

#include <filesystem>
#include <string>

#include "platform/base/json.hpp"
#include "platform/base/result.hpp"
#include "platform/protect/protect.hpp"
#include "storage/file_io.hpp"

namespace korvanel::storage {

// The document text exactly as it was written (a JSON string), or null when there is no store file.
// A file that does not open with the user's key is taken as plain text when it is UTF-8.
Result<Json> read_app_store();
Result<Json> read_app_store(const std::filesystem::path& app_folder, protect::DataProtector& protector);

// Protects `raw` and replaces "store.json" with it through a temporary file of this write alone;
// answers null.
Result<Json> write_app_store(const std::string& raw);
Result<Json> write_app_store(const std::filesystem::path& app_folder, protect::DataProtector& protector,
                             const std::string& raw, FileOperations& operations = system_file_operations());

}  // namespace korvanel::storage
