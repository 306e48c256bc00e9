// read_app_store and write_app_store: the protected store file in the app data folder.
#include "storage/app_store.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "storage/app_data.hpp"
#include "storage/file_io.hpp"
#include "storage/utf8.hpp"

namespace korvanel::storage {

namespace {

constexpr const char* store_name = "store.json";
constexpr std::string_view unopened_prefix = "store.unopened-";
constexpr std::string_view damaged_prefix = "store.damaged-";
constexpr std::string_view recovered_prefix = "store.recovered-";
constexpr std::string_view kept_suffix = ".json";

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The page takes a text as a document only when it is a JSON object; anything else it would replace.
bool is_document_text(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && text[first] == '{' && parse_script_json(text).is_object();
}

StoredFile usable(Result<Json> answer) { return {std::move(answer), StoreCondition::usable, {}}; }

std::string utc_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%SZ", &parts);
    return text;
}

}  // namespace

StoredFile inspect_app_store(const std::filesystem::path& app_folder, protect::DataProtector& protector) {
    const std::filesystem::path store = app_folder / store_name;
    // Absent or refused alike mean "no durable copy".
    if (!has_metadata(store)) return usable(Json(nullptr));
    auto bytes = read_whole_file(store);
    if (!bytes) return {fail(bytes.error()), StoreCondition::damaged, "it cannot be read: " + bytes.error()};
    if (bytes->empty()) return usable(Json(std::string()));  // nothing in it to lose

    // Why the unprotect failed is never the page's concern: it then gets the plain form or the UTF-8 error.
    auto plain = protector.unprotect(*bytes);
    if (plain && !find_utf8_error(*plain)) return usable(Json(as_text(*plain)));
    if (protector.is_protected(*bytes)) {
        std::string why = plain ? "it opens into bytes that are not text" : plain.error();
        const auto error = find_utf8_error(*bytes);  // a sealed file never reads as UTF-8
        return {fail(error ? describe_utf8_error(*error) : std::string("not a document")), StoreCondition::unopened,
                "no key at hand opens it: " + why};
    }
    if (auto error = find_utf8_error(*bytes)) {
        return {fail(describe_utf8_error(*error)), StoreCondition::damaged, "it is neither sealed nor text"};
    }
    std::string text = as_text(*bytes);
    if (!is_document_text(text)) return {Json(std::move(text)), StoreCondition::damaged, "its text is not a document"};
    return usable(Json(std::move(text)));
}

Result<Json> read_app_store(const std::filesystem::path& app_folder, protect::DataProtector& protector) {
    return inspect_app_store(app_folder, protector).answer;
}

Result<std::string> keep_store_aside(const std::filesystem::path& app_folder, StoreCondition condition,
                                     FileOperations& operations) {
    const std::string stem =
        std::string(condition == StoreCondition::unopened ? unopened_prefix : damaged_prefix) + utc_stamp();
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::string name = stem + (attempt == 1 ? "" : "-" + std::to_string(attempt)) + std::string(kept_suffix);
        const int code = operations.rename_no_replace(app_folder / store_name, app_folder / name);
        if (code == ENOENT) return std::string();  // another copy of the program moved it first
        if (code == EEXIST) continue;
        if (code != 0) return fail(os_error_text(code));
        if (const int synced = operations.sync_folder(app_folder)) return fail(os_error_text(synced));
        return name;
    }
    return fail("no free name to keep the store aside under");
}

std::vector<KeptStore> kept_stores_that_open(const std::filesystem::path& app_folder,
                                             protect::DataProtector& protector) {
    // By the time each was written (a rename keeps it), then by name.
    std::vector<std::pair<std::filesystem::file_time_type, std::string>> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(app_folder, error)) {
        std::string name = entry.path().filename().string();
        if (!name.starts_with(unopened_prefix) || !name.ends_with(kept_suffix)) continue;
        std::error_code no_time;
        found.emplace_back(entry.last_write_time(no_time), std::move(name));
    }
    std::sort(found.begin(), found.end());
    std::vector<KeptStore> opened;
    for (auto& [written, name] : found) {
        auto bytes = read_whole_file(app_folder / name);
        if (!bytes) continue;
        auto plain = protector.unprotect(*bytes);
        if (!plain || find_utf8_error(*plain)) continue;
        opened.push_back({std::move(name), as_text(*plain)});
    }
    return opened;
}

Result<std::string> retire_kept_store(const std::filesystem::path& app_folder, const std::string& name,
                                      FileOperations& operations) {
    if (!name.starts_with(unopened_prefix) || name.find('/') != std::string::npos) {
        return fail("not a kept store: " + name);
    }
    std::string retired = std::string(recovered_prefix) + name.substr(unopened_prefix.size());
    if (const int code = operations.rename_no_replace(app_folder / name, app_folder / retired)) {
        return fail(os_error_text(code));
    }
    return retired;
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
