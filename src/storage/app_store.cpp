// read_app_store and write_app_store: the protected store file in the app data folder.
#include "storage/app_store.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "storage/app_data.hpp"
#include "storage/file_io.hpp"
#include "storage/store_split.hpp"
#include "storage/utf8.hpp"

namespace korvanel::storage {

namespace {

constexpr const char* store_name = "store.json";
constexpr const char* previous_name = "store.previous.json";
constexpr std::string_view unopened_prefix = "store.unopened-";
constexpr std::string_view damaged_prefix = "store.damaged-";
constexpr std::string_view recovered_prefix = "store.recovered-";
constexpr std::string_view unmerged_prefix = "store.unmerged-";
constexpr std::string_view kept_suffix = ".json";

// Copies the bytes unchanged, zero bytes included; the callers here run find_utf8_error first.
std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Why the page could not take `text` as the document without losing what it holds (it would replace anything but
// an object, and a `notes` that is not a list); nothing when it can. What cuts into parts needs no parse.
std::optional<std::string> document_problem(const std::string& text, std::optional<DocumentSplit>& split) {
    split = split_document(text);
    if (split) return std::nullopt;
    // Only the top level matters here: what lies deeper is read and dropped at once.
    const Json parsed = parse_script_json(text, [](int depth, Json::parse_event_t event, Json&) {
        return depth < 2 || event == Json::parse_event_t::array_start || event == Json::parse_event_t::object_start;
    });
    if (!parsed.is_object()) return "its text is not a document";
    if (const auto notes = parsed.find("notes"); notes != parsed.end() && !notes->is_array()) {
        return "its notes are not a list";
    }
    return std::nullopt;
}

StoredFile usable(Result<Json> answer) { return {std::move(answer), StoreCondition::usable, {}}; }

StoredFile usable_text(std::string text, std::optional<DocumentSplit> split) {
    StoredFile file = usable(Json(std::move(text)));
    file.split = std::move(split);
    return file;
}

// The previous generation's document, when it opens with a key at hand and the page can take it.
std::optional<StoredFile> previous_document(const std::filesystem::path& app_folder,
                                            protect::DataProtector& protector) {
    auto bytes = read_whole_file(app_folder / previous_name);
    if (!bytes || !protector.is_protected(*bytes)) return std::nullopt;
    auto plain = protector.unprotect(*bytes);
    if (!plain || find_utf8_error(*plain)) return std::nullopt;
    std::string text = as_text(*plain);
    std::optional<DocumentSplit> split;
    if (document_problem(text, split)) return std::nullopt;
    return usable_text(std::move(text), std::move(split));
}

// A current file the page cannot take: kept aside as damaged, and the previous generation read in its place when
// there is one.
StoredFile damaged(const std::filesystem::path& app_folder, protect::DataProtector& protector, Result<Json> answer,
                   std::string reason) {
    if (auto previous = previous_document(app_folder, protector)) {
        previous->condition = StoreCondition::damaged;
        previous->reason = std::move(reason);
        previous->from_previous = true;
        return std::move(*previous);
    }
    return {std::move(answer), StoreCondition::damaged, std::move(reason)};
}

// Hyphens stand where a clock time has colons. The text is 20 characters, well within the buffer,
// and has a resolution of one second, so two calls can return the same stamp.
std::string utc_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%SZ", &parts);
    return text;
}

}  // namespace

// What the bytes read from "store.json" (or the failure to read them) make of the stored file.
StoredFile inspect_store_bytes(const std::filesystem::path& app_folder, protect::DataProtector& protector,
                               Result<std::vector<std::uint8_t>> bytes);

StoredFile inspect_app_store(const std::filesystem::path& app_folder, protect::DataProtector& protector) {
    const std::filesystem::path store = app_folder / store_name;
    // Absent or refused alike mean "no durable copy", unless the current file went aside as damaged before
    // anything replaced it: then the previous generation is the newest document there is.
    if (!has_metadata(store)) return previous_document(app_folder, protector).value_or(usable(Json(nullptr)));
    FileIdentity identity;
    StoredFile file = inspect_store_bytes(app_folder, protector, read_whole_file(store, &identity));
    file.identity = identity;
    return file;
}

StoredFile inspect_store_bytes(const std::filesystem::path& app_folder, protect::DataProtector& protector,
                               Result<std::vector<std::uint8_t>> bytes) {
    if (!bytes) return damaged(app_folder, protector, fail(bytes.error()), "it cannot be read: " + bytes.error());
    if (bytes->empty()) return usable(Json(std::string()));  // nothing in it to lose

    // Why the unprotect failed is never the page's concern: it then gets the plain form or the UTF-8 error.
    auto plain = protector.unprotect(*bytes);
    std::optional<DocumentSplit> split;
    if (plain && !find_utf8_error(*plain)) {
        std::string text = as_text(*plain);
        if (auto problem = document_problem(text, split)) {
            return damaged(app_folder, protector, Json(std::move(text)), *problem);
        }
        return usable_text(std::move(text), std::move(split));
    }
    if (protector.is_protected(*bytes)) {
        std::string why = plain ? "it opens into bytes that are not text" : plain.error();
        const auto error = find_utf8_error(*bytes);  // a sealed file never reads as UTF-8
        Result<Json> answer = fail(error ? describe_utf8_error(*error) : std::string("not a document"));
        // The header names no key; but a key at hand that opens the previous generation and not this file shows
        // the file itself is broken (cut short, a byte changed). Should it open one day all the same, it is offered
        // back like an unopened one.
        if (auto previous = previous_document(app_folder, protector)) {
            previous->condition = StoreCondition::damaged;
            previous->reason = "its seal does not verify with the key that opens the previous copy: " + why;
            previous->from_previous = true;
            return std::move(*previous);
        }
        return {std::move(answer), StoreCondition::unopened, "no key at hand opens it: " + why};
    }
    if (auto error = find_utf8_error(*bytes)) {
        return damaged(app_folder, protector, fail(describe_utf8_error(*error)), "it is neither sealed nor text");
    }
    std::string text = as_text(*bytes);
    if (auto problem = document_problem(text, split))
        return damaged(app_folder, protector, Json(std::move(text)), *problem);
    return usable_text(std::move(text), std::move(split));
}

Result<Json> read_app_store(const std::filesystem::path& app_folder, protect::DataProtector& protector) {
    // Condition and reason are dropped here; a caller that must decide whether to keep the file
    // needs inspect_app_store.
    return inspect_app_store(app_folder, protector).answer;
}

Result<std::string> keep_store_aside(const std::filesystem::path& app_folder, StoreCondition condition,
                                     FileOperations& operations) {
    const std::string stem =
        std::string(condition == StoreCondition::unopened ? unopened_prefix : damaged_prefix) + utc_stamp();
    // Only a taken name leads to another try. For a stem S the names are S.json, S-2.json and so
    // on to S-100.json; any other error ends the loop at once.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::string name = stem + (attempt == 1 ? "" : "-" + std::to_string(attempt)) + std::string(kept_suffix);
        const int code = operations.rename_no_replace(app_folder / store_name, app_folder / name);
        if (code == ENOENT) return std::string();  // another copy of the program moved it first
        if (code == EEXIST) continue;
        if (code != 0) return fail(os_error_text(code));
        // Makes the move durable before success is reported. If this fails, the file already has
        // its new name although the caller gets an error.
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
        // A damaged copy is tried too: one judged so by a previous copy that opened may yet open with its own key.
        if (!(name.starts_with(unopened_prefix) || name.starts_with(damaged_prefix) ||
              name.starts_with(unmerged_prefix)) ||
            !name.ends_with(kept_suffix)) {
            continue;
        }
        std::error_code no_time;
        found.emplace_back(entry.last_write_time(no_time), std::move(name));
    }
    std::sort(found.begin(), found.end());
    std::vector<KeptStore> opened;
    for (auto& [written, name] : found) {
        auto bytes = read_whole_file(app_folder / name);
        if (!bytes) continue;
        if (!protector.is_protected(*bytes)) continue;
        auto plain = protector.unprotect(*bytes);
        if (!plain || find_utf8_error(*plain)) continue;
        std::string text = as_text(*plain);
        std::optional<DocumentSplit> split;
        if (name.starts_with(damaged_prefix) && document_problem(text, split)) continue;
        opened.push_back({std::move(name), std::move(text)});
    }
    return opened;
}

Result<std::string> retire_kept_store(const std::filesystem::path& app_folder, const std::string& name,
                                      FileOperations& operations) {
    const std::string_view prefix = name.starts_with(damaged_prefix)    ? damaged_prefix
                                    : name.starts_with(unmerged_prefix) ? unmerged_prefix
                                                                        : unopened_prefix;
    if (!name.starts_with(prefix) || name.find('/') != std::string::npos) return fail("not a kept store: " + name);
    std::string retired = std::string(recovered_prefix) + name.substr(prefix.size());
    if (const int code = operations.rename_no_replace(app_folder / name, app_folder / retired)) {
        return fail(os_error_text(code));
    }
    return retired;
}

void remove_abandoned_store_files(const std::filesystem::path& app_folder, FileOperations& operations) {
    remove_abandoned_temporaries(app_folder / store_name, operations);
    remove_abandoned_temporaries(app_folder / previous_name, operations);
}

Result<std::string> keep_unmerged_store(const std::filesystem::path& app_folder, protect::DataProtector& protector,
                                        const std::string& raw, FileOperations& operations) {
    const std::span plain(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
    auto sealed = protector.protect(plain);
    if (!sealed) return fail("could not protect app store");
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::string name = std::string(unmerged_prefix) + utc_stamp() +
                           (attempt == 1 ? "" : "-" + std::to_string(attempt)) + std::string(kept_suffix);
        if (has_metadata(app_folder / name)) continue;
        auto written = replace_file(app_folder / name, *sealed, operations);
        if (!written) return fail(written.error());
        return name;
    }
    return fail("no free name to keep the store under");
}

Result<Json> write_app_store(const std::filesystem::path& app_folder, protect::DataProtector& protector,
                             const std::string& raw, FileOperations& operations, FileIdentity* written) {
    const std::span plain(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
    auto sealed = protector.protect(plain);
    if (!sealed) return fail("could not protect app store");
    // The file replaced becomes the previous generation, but only once the new one is durable: a second name keeps
    // it meanwhile. A crash leaves that name behind, which the next start removes.
    const std::filesystem::path store = app_folder / store_name;
    std::filesystem::path held = temporary_name_beside(app_folder / previous_name);
    if (operations.link(store, held) != 0) held.clear();
    auto replaced = replace_file(store, *sealed, operations, written);
    if (!replaced) {
        if (!held.empty()) operations.remove(held);
        return fail(replaced.error());
    }
    // Not synced: losing this rename to a power cut only leaves the generation before in its place. A rename onto
    // another name of the same file (another copy of the program kept it first) leaves both names: the second goes.
    if (!held.empty()) {
        operations.rename(held, app_folder / previous_name);
        operations.remove(held);
    }
    return Json(nullptr);
}

Result<Json> read_app_store() {
    auto folder = app_data_dir();
    if (!folder) return fail(folder.error());
    // Built for the resolved folder, so the folder must come first; each call makes its own
    // protector.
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
