// read_app_store and write_app_store: the protected store file in the app data folder.
#include "storage/app_store.hpp"

#include "storage/app_data.hpp"
#include "storage/file_io.hpp"
#include "storage/utf8.hpp"

namespace korvanel::storage {

namespace {

constexpr const char* store_name = "store.json";

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

Result<Json> read_app_store(const std::filesystem::path& app_folder, protect::DataProtector& protector) {
    const std::filesystem::path store = app_folder / store_name;
    // Absent or refused alike mean "no durable copy".
    if (!has_metadata(store)) return Json(nullptr);
    auto bytes = read_whole_file(store);
    if (!bytes) return fail(bytes.error());

    // Why the unprotect failed is never the page's concern: it then gets the plain form or the UTF-8 error.
    if (auto plain = protector.unprotect(*bytes); plain && !find_utf8_error(*plain)) return Json(as_text(*plain));
    if (auto error = find_utf8_error(*bytes)) return fail(describe_utf8_error(*error));
    return Json(as_text(*bytes));
}

Result<Json> write_app_store(const std::filesystem::path& app_folder, protect::DataProtector& protector,
                             const std::string& raw, FileOperations& operations) {
    const std::span plain(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
    auto sealed = protector.protect(plain);
    if (!sealed) return fail("could not protect app store");
    auto replaced = replace_file(app_folder / store_name, *sealed, operations);
    if (!replaced) return fail(replaced.error());
    return Json(nullptr);
}

Result<Json> read_app_store() {
    auto folder = app_data_dir();
    if (!folder) return fail(folder.error());
    const auto protector = protect::make_data_protector(*folder);
    return read_app_store(*folder, *protector);
}

Result<Json> write_app_store(const std::string& raw) {
    auto folder = app_data_dir();
    if (!folder) return fail(folder.error());
    const auto protector = protect::make_data_protector(*folder);
    return write_app_store(*folder, *protector, raw);
}

}  // namespace korvanel::storage
