// The store host under test: real file operations it records, answers collected from any thread, and one host over
// a folder of its own with the stand-in protector (or the program's sealing under a key file's key).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "platform/protect/fake_key_source.hpp"
#include "platform/protect/sealing_protector.hpp"
#include "storage/storage_fixtures.hpp"
#include "storage/store_host.hpp"

namespace korvanel::storage::testing {

// Folds success and failure into one string, so a test checks either with a single comparison: a
// null result reads "null", a failure gets the prefix "error: ".
inline std::string outcome(const Result<Json>& reply) { return reply ? reply->dump() : "error: " + reply.error(); }

// Real file operations that record each call and can hold a rename until the test lets it go.
class WatchedOperations final : public FileOperations {
public:
    int create_temporary(const std::filesystem::path& folder, std::string_view stem, FileDescriptor& fd,
                         std::filesystem::path& name) override {
        note("create");
        if (force_named) {
            std::string pattern = (folder / (std::string(stem) + ".XXXXXX.tmp")).string();
            // mkostemps replaces the six X in place, so the pattern must be a writable string and
            // is copied into `name` only afterwards. The 4 is the length of ".tmp", the part after
            // the X that it must leave alone.
            fd = FileDescriptor(::mkostemps(pattern.data(), 4, O_CLOEXEC));
            name = pattern;
            return fd.valid() ? 0 : errno;
        }
        return FileOperations::create_temporary(folder, stem, fd, name);
    }
    int link_temporary(int fd, const std::filesystem::path& path) override {
        note("link");
        return FileOperations::link_temporary(fd, path);
    }
    int write(int fd, std::span<const std::uint8_t> bytes) override {
        note("write");
        // The failure is returned without touching the file, so a test can simulate a full disk
        // and end it again by clearing the flag.
        return fail_write ? ENOSPC : FileOperations::write(fd, bytes);
    }
    int sync(int fd) override {
        note("fsync");
        return fail_sync ? EIO : FileOperations::sync(fd);
    }
    int close(FileDescriptor& fd) override {
        note("close");
        return FileOperations::close(fd);
    }
    int rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        {
            // The call is recorded and counted before the wait, so wait_for_renames returns while
            // the old file is still in place. The wait gives up the mutex, which lets the test
            // call release(), calls() and renames() meanwhile.
            std::unique_lock lock(m_mutex);
            m_calls.push_back("rename");
            ++m_renames;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return !m_hold; });
        }
        // Runs outside the lock, so a slow rename does not block a test that reads the records.
        return FileOperations::rename(from, to);
    }
    int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
        note("keep");
        return fail_keep ? EACCES : FileOperations::rename_no_replace(from, to);
    }
    int sync_folder(const std::filesystem::path& folder) override {
        note("folder fsync");
        return FileOperations::sync_folder(folder);
    }
    int remove(const std::filesystem::path& path) override {
        // The clean-up of an earlier version's leftover is not part of the order under test.
        if (path.filename() != "store.json.tmp") note("remove");
        return FileOperations::remove(path);
    }

    // Stops renames that reach their wait from now on; one already past it goes through. The held
    // thread waits without a time limit, so a hold needs a release() before anything waits for
    // that thread to finish.
    void hold() {
        std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_hold = false;
        m_changed.notify_all();
    }
    // The count covers all renames since this object was made, not since the last hold(). After
    // ten seconds it returns anyway, and the test's next expectation has to show the difference.
    void wait_for_renames(int count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_renames >= count; });
    }
    int renames() {
        std::lock_guard lock(m_mutex);
        return m_renames;
    }
    // Hands out a copy, so a test can walk through the list while another thread goes on
    // recording.
    std::vector<std::string> calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    bool force_named = false;
    bool fail_sync = false;
    // Atomic because tests clear it while the host's writer may be trying again. The plain flags
    // around it have to be set while no other thread is inside an operation.
    std::atomic<bool> fail_write = false;  // as on a full disk
    bool fail_keep = false;

private:
    void note(std::string call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    int m_renames = 0;
    bool m_hold = false;
};

// Answers collected from whichever thread gives them.
class Replies {
public:
    // The n-th call belongs to index n, counted from 0. A std::promise can only be moved, so it is
    // held by a shared pointer: the callback can then be copied, and it stays valid even if it is
    // called after this object is gone. Calling one callback twice would throw, as a promise takes
    // one value.
    StoreHost::Answer next() {
        auto promise = std::make_shared<std::promise<Result<Json>>>();
        m_futures.push_back(promise->get_future());
        return [promise](Result<Json> result) { promise->set_value(std::move(result)); };
    }
    // Takes the value out of the future, so each index can be asked once. An answer that does not
    // come within ten seconds gives "no answer" instead of hanging the test run.
    std::string get(std::size_t index) {
        auto& future = m_futures.at(index);
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return "no answer";
        return outcome(future.get());
    }
    // Polls without waiting and leaves the value in place, so get() can still follow.
    bool ready(std::size_t index) {
        return m_futures.at(index).wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

private:
    // Needs no mutex: only the test's thread adds to or reads this list, while answering threads
    // touch just their own promise.
    std::vector<std::future<Result<Json>>> m_futures;
};

// `host` is declared last and therefore destroyed first, while the operations, lists and mutex its
// callbacks use still exist. The callbacks capture `this`, so the object must stay where it was
// made.
struct Host {
    TempFolder folder;
    WatchedOperations operations;
    // Points into an object that the host owns. It is null until the host has asked for its
    // protector, and must not be used after that host is gone.
    MarkerProtector* protector = nullptr;
    bool locked = false;     // no sealed file opens, as with a locked keyring
    std::string no_key_for;  // sealed texts holding this find no key
    // Read in start(), so a new value takes effect only after restart(). The constructor has
    // already started one host with the default.
    std::chrono::milliseconds first_retry{1000};
    // The program's own sealing under one key file's key, instead of the stand-in.
    bool real_sealing = false;
    std::shared_ptr<protect::testing::FakeKeyState> key_file = std::make_shared<protect::testing::FakeKeyState>();
    // Guards `announced`, `saving` and `logged` together. `told` is signalled for `saving` only.
    std::mutex announced_mutex;
    std::condition_variable told;
    std::vector<Json> announced;
    std::vector<Json> saving;  // what the pages were told of the writes' success
    std::vector<std::string> logged;
    std::unique_ptr<StoreHost> host;

    explicit Host(std::optional<std::string> stored = std::nullopt) {
        // Written before start(), so the host finds the file at its first load. The text goes to
        // disk as given, which is why tests pass it already sealed.
        if (stored) put_file(folder.path() / "store.json", *stored);
        start();
    }

    void start() {
        StoreHost::Options options;
        options.folder = [this]() -> Result<std::filesystem::path> { return folder.path(); };
        options.protector = [this](const std::filesystem::path&) -> std::unique_ptr<protect::DataProtector> {
            if (real_sealing) {
                // The first source is marked as not running, which leaves `key_file` as the one to
                // supply a key. That state belongs to this object, so a restarted host meets the
                // same key file.
                auto service = std::make_shared<protect::testing::FakeKeyState>();
                service->runs = false;
                return std::make_unique<protect::SealingProtector>(
                    std::make_unique<protect::testing::FakeKeySource>(service),
                    std::make_unique<protect::testing::FakeKeySource>(key_file));
            }
            auto made = std::make_unique<MarkerProtector>();
            made->fail_unprotect = locked;
            made->no_key_for = no_key_for;
            protector = made.get();
            return made;
        };
        options.log = [this](const std::string& line) {
            std::lock_guard lock(announced_mutex);
            logged.push_back(line);
        };
        options.announce = [this](Json payload) {
            std::lock_guard lock(announced_mutex);
            announced.push_back(std::move(payload));
        };
        options.saving = [this](Json payload) {
            std::lock_guard lock(announced_mutex);
            saving.push_back(std::move(payload));
            told.notify_all();
        };
        options.first_retry = first_retry;
        // The longest pause follows the first: 1000 ms gives 4000 ms, and 5 ms gives 20 ms.
        options.last_retry = first_retry * 4;
        options.operations = &operations;
        host = std::make_unique<StoreHost>(std::move(options));
    }

    // Waits for the answer. Without `since` the reply is the bare text or null; with it, an object
    // that carries the revision.
    std::string read(std::optional<std::uint64_t> since = std::nullopt) {
        Replies replies;
        host->read(since, replies.next());
        return replies.get(0);
    }
    // The same reply can also hold "unsaved", the reason why the latest text is not on disk.
    std::string read_with_kept(std::uint64_t since = 0) {
        Replies replies;
        host->read(since, replies.next(), std::nullopt, true);
        return replies.get(0);
    }
    std::string write(std::string text) {
        Replies replies;
        host->write_whole(std::move(text), replies.next());
        return replies.get(0);
    }
    // A new run on the same folder.
    void restart() {
        // The old host must end first, as it writes its pending text while ending. Assigning a new
        // one directly would build the second host while the first still had the folder. Recorded
        // calls and messages carry over.
        host.reset();
        start();
    }
    std::string on_disk() { return file_text(folder.path() / "store.json").value_or("(none)"); }
    // The files of the folder whose names start with `prefix`, sorted.
    std::vector<std::string> files(std::string_view prefix) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(prefix)) names.push_back(name);
        }
        // Directory iteration has no fixed order, so sorting makes comparison with a literal list
        // possible.
        std::sort(names.begin(), names.end());
        return names;
    }
    // What the pages were told, once they were told `count` times.
    std::vector<std::string> saving_told(std::size_t count) {
        // Returns everything told so far, which may be more than `count`, or fewer once ten
        // seconds have passed.
        std::unique_lock lock(announced_mutex);
        told.wait_for(lock, std::chrono::seconds(10), [&] { return saving.size() >= count; });
        std::vector<std::string> texts;
        for (const auto& payload : saving) texts.push_back(payload.dump());
        return texts;
    }
    std::vector<std::string> log_lines() {
        std::lock_guard lock(announced_mutex);
        return logged;
    }
};

// Notes travel as pairs of identifier and text.
inline Json pairs(std::initializer_list<std::pair<const char*, const char*>> notes) {
    // Json::array is spelled out because a plain brace list of pairs that start with a string
    // would become an object: {{"x", "1"}} would read as {"x":"1"}, not [["x","1"]].
    Json list = Json::array();
    for (const auto& [id, text] : notes) list.push_back(Json::array({id, text}));
    return list;
}

// Without a base the key is left out altogether, which marks the parts as a whole document.
// `fields` is taken by value, so a test can reuse its object.
inline Json parts(std::string writer, std::optional<std::uint64_t> base, Json fields) {
    fields["writer"] = std::move(writer);
    if (base) fields["base"] = *base;
    return fields;
}

// What a reply's "kept" list holds: the names and the texts.
inline std::vector<std::pair<std::string, std::string>> kept_in(const std::string& reply) {
    std::vector<std::pair<std::string, std::string>> kept;
    const Json parsed = Json::parse(reply);
    // A reply without the key gives an empty list. The reply has to be JSON: an "error: " text
    // would already have thrown in the parse.
    if (!parsed.contains("kept")) return kept;
    for (const auto& entry : parsed.at("kept")) kept.emplace_back(entry.at(0), entry.at(1));
    return kept;
}

inline const std::string not_utf8 = "error: invalid utf-8 sequence of 1 bytes from index 0";

}  // namespace korvanel::storage::testing
