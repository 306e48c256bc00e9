// The host's copy of the store: reads from memory, one writer that coalesces, answers once durable, the
// parts protocol, and the order of the calls that make a write durable.
#include "storage/store_host.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "platform/protect/fake_key_source.hpp"
#include "platform/protect/sealing_protector.hpp"
#include "storage/storage_fixtures.hpp"

namespace korvanel::storage {
namespace {

using testing::file_text;
using testing::MarkerProtector;
using testing::put_file;
using testing::TempFolder;

std::string outcome(const Result<Json>& reply) { return reply ? reply->dump() : "error: " + reply.error(); }

// Real file operations that record each call and can hold a rename until the test lets it go.
class WatchedOperations final : public FileOperations {
public:
    int create_temporary(const std::filesystem::path& folder, std::string_view stem, FileDescriptor& fd,
                         std::filesystem::path& name) override {
        note("create");
        if (force_named) {
            std::string pattern = (folder / (std::string(stem) + ".XXXXXX.tmp")).string();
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
            std::unique_lock lock(m_mutex);
            m_calls.push_back("rename");
            ++m_renames;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return !m_hold; });
        }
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

    void hold() {
        std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_hold = false;
        m_changed.notify_all();
    }
    void wait_for_renames(int count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_renames >= count; });
    }
    int renames() {
        std::lock_guard lock(m_mutex);
        return m_renames;
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    bool force_named = false;
    bool fail_sync = false;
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
    StoreHost::Answer next() {
        auto promise = std::make_shared<std::promise<Result<Json>>>();
        m_futures.push_back(promise->get_future());
        return [promise](Result<Json> result) { promise->set_value(std::move(result)); };
    }
    std::string get(std::size_t index) {
        auto& future = m_futures.at(index);
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return "no answer";
        return outcome(future.get());
    }
    bool ready(std::size_t index) {
        return m_futures.at(index).wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

private:
    std::vector<std::future<Result<Json>>> m_futures;
};

struct Host {
    TempFolder folder;
    WatchedOperations operations;
    MarkerProtector* protector = nullptr;
    bool locked = false;     // no sealed file opens, as with a locked keyring
    std::string no_key_for;  // sealed texts holding this find no key
    std::chrono::milliseconds first_retry{1000};
    // The program's own sealing under one key file's key, instead of the stand-in.
    bool real_sealing = false;
    std::shared_ptr<protect::testing::FakeKeyState> key_file = std::make_shared<protect::testing::FakeKeyState>();
    std::mutex announced_mutex;
    std::condition_variable told;
    std::vector<Json> announced;
    std::vector<Json> saving;  // what the pages were told of the writes' success
    std::vector<std::string> logged;
    std::unique_ptr<StoreHost> host;

    explicit Host(std::optional<std::string> stored = std::nullopt) {
        if (stored) put_file(folder.path() / "store.json", *stored);
        start();
    }

    void start() {
        StoreHost::Options options;
        options.folder = [this]() -> Result<std::filesystem::path> { return folder.path(); };
        options.protector = [this](const std::filesystem::path&) -> std::unique_ptr<protect::DataProtector> {
            if (real_sealing) {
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
        options.last_retry = first_retry * 4;
        options.operations = &operations;
        host = std::make_unique<StoreHost>(std::move(options));
    }

    std::string read(std::optional<std::uint64_t> since = std::nullopt) {
        Replies replies;
        host->read(since, replies.next());
        return replies.get(0);
    }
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
        std::sort(names.begin(), names.end());
        return names;
    }
    // What the pages were told, once they were told `count` times.
    std::vector<std::string> saving_told(std::size_t count) {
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
Json pairs(std::initializer_list<std::pair<const char*, const char*>> notes) {
    Json list = Json::array();
    for (const auto& [id, text] : notes) list.push_back(Json::array({id, text}));
    return list;
}

Json parts(std::string writer, std::optional<std::uint64_t> base, Json fields) {
    fields["writer"] = std::move(writer);
    if (base) fields["base"] = *base;
    return fields;
}

TEST(StoreHost, ReadsTheStoredDocumentOnceAndAnswersFromMemory) {
    Host h(MarkerProtector::sealed("{\"a\":1}"));
    EXPECT_EQ(h.read(), Json("{\"a\":1}").dump());
    // The file changes under the host (another copy of the program); this run keeps its own copy.
    put_file(h.folder.path() / "store.json", MarkerProtector::sealed("{\"b\":2}"));
    EXPECT_EQ(h.read(), Json("{\"a\":1}").dump());
    EXPECT_EQ(h.read(0), R"({"revision":0,"text":"{\"a\":1}"})");

    Host empty;
    EXPECT_EQ(empty.read(), "null");
    EXPECT_EQ(empty.read(0), R"({"revision":0,"text":null})");
}

TEST(StoreHost, AWriteIsReadAtOnceAnnouncedAndAnsweredOnceOnDisk) {
    Host h;
    ASSERT_EQ(h.read(), "null");
    h.operations.hold();
    Replies replies;
    h.host->write_whole("{\"n\":1}", replies.next());
    EXPECT_EQ(h.read(), Json("{\"n\":1}").dump()) << "the other page reads the new text before it is on disk";
    {
        std::lock_guard lock(h.announced_mutex);
        ASSERT_EQ(h.announced.size(), 1u);
        EXPECT_EQ(h.announced[0].dump(), R"({"revision":1,"writer":null})");
    }
    h.operations.wait_for_renames(1);
    EXPECT_FALSE(replies.ready(0)) << "no answer before the rename";
    h.operations.release();
    EXPECT_EQ(replies.get(0), "null");
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed("{\"n\":1}"));
}

TEST(StoreHost, ABurstOfWritesCoalescesIntoTheNewestText) {
    Host h;
    ASSERT_EQ(h.read(), "null");
    h.operations.hold();
    Replies replies;
    h.host->write_whole("{\"n\":0}", replies.next());
    h.operations.wait_for_renames(1);  // the writer is inside the first write
    for (int n = 1; n <= 50; ++n) h.host->write_whole("{\"n\":" + std::to_string(n) + "}", replies.next());
    h.operations.release();
    for (std::size_t i = 0; i <= 50; ++i) EXPECT_EQ(replies.get(i), "null") << i;
    const auto calls = h.operations.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "write"), 2) << "the first write, then only the newest of the fifty";
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed("{\"n\":50}"));
}

// The writer answers every write whose revision it has written; one that came while an older text was being written
// must wait for a later write of its own text.
TEST(StoreHost, AWriteThatComesWhileAnotherIsWrittenIsAnsweredOnlyOnceItsOwnTextIsOnDisk) {
    Host h;
    ASSERT_EQ(h.read(), "null");
    std::string on_disk_when_answered[2];
    Replies replies;
    const auto answer = [&](int index) {
        return [&, index, settle = replies.next()](Result<Json> result) {
            on_disk_when_answered[index] = h.on_disk();
            settle(std::move(result));
        };
    };
    h.operations.hold();
    h.host->write_whole("{\"n\":1}", answer(0));
    h.operations.wait_for_renames(1);  // the writer is inside the first write, its rename held
    h.host->write_whole("{\"n\":2}", answer(1));
    EXPECT_FALSE(replies.ready(0));
    EXPECT_FALSE(replies.ready(1));
    h.operations.release();
    EXPECT_EQ(replies.get(0), "null");
    EXPECT_EQ(replies.get(1), "null");
    EXPECT_EQ(on_disk_when_answered[0], MarkerProtector::sealed("{\"n\":1}"));
    EXPECT_EQ(on_disk_when_answered[1], MarkerProtector::sealed("{\"n\":2}")) << "answered before its own text was on disk";
}

TEST(StoreHost, AFailedWriteAnswersItsCallsWithTheFailureAndTheNextWriteGoesOn) {
    Host h;
    ASSERT_EQ(h.read(), "null");
    h.protector->fail_protect = true;
    Replies replies;
    h.host->write_whole("{\"n\":1}", replies.next());
    EXPECT_EQ(replies.get(0), "error: could not protect app store");
    EXPECT_EQ(h.read(), Json("{\"n\":1}").dump()) << "the document stays in memory: no rollback";
    h.protector->fail_protect = false;
    h.host->write_whole("{\"n\":2}", replies.next());
    EXPECT_EQ(replies.get(1), "null");
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed("{\"n\":2}"));
}

// On a full disk the old file stayed, but the document was written again only when a new revision came, and never at
// the end: what was typed meanwhile was gone at the next start.
TEST(StoreHost, AFailedWriteIsTriedAgainAfterAPauseAndThePagesAreToldUntilItSucceeds) {
    const std::string old_file = MarkerProtector::sealed("{\"n\":0}");
    Host h(old_file);
    h.first_retry = std::chrono::milliseconds(5);
    h.restart();
    ASSERT_EQ(h.read(), Json("{\"n\":0}").dump());
    h.operations.fail_write = true;
    EXPECT_EQ(h.write("{\"n\":1}"), "error: No space left on device (os error 28)");
    const std::string failing = R"j({"saved":false,"reason":"No space left on device (os error 28)"})j";
    EXPECT_EQ(h.saving_told(1), std::vector<std::string>{failing});
    EXPECT_EQ(h.on_disk(), old_file) << "the old file stays as it was";
    EXPECT_EQ(h.files("store.json"), std::vector<std::string>{"store.json"}) << "no temporary file is left";
    EXPECT_EQ(h.read(), Json("{\"n\":1}").dump()) << "the document stays in memory";
    EXPECT_EQ(Json::parse(h.read_with_kept()).value("unsaved", ""), "No space left on device (os error 28)")
        << "a page that starts now is told too";
    // Space comes back: the writer tries again by itself, with no new write to prompt it.
    h.operations.fail_write = false;
    EXPECT_EQ(h.saving_told(2), (std::vector<std::string>{failing, R"({"saved":true})"}));
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed("{\"n\":1}"));
    EXPECT_FALSE(Json::parse(h.read_with_kept()).contains("unsaved"));
    EXPECT_EQ(h.write("{\"n\":2}"), "null");
    EXPECT_EQ(h.saving_told(2).size(), 2u) << "a write that succeeds while all is well tells nothing";
}

TEST(StoreHost, AFailedWriteIsTriedAgainAtTheNextWriteAndAtTheEnd) {
    Host h;
    h.first_retry = std::chrono::hours(1);  // no retry by the clock in this test
    h.restart();
    ASSERT_EQ(h.read(), "null");
    h.operations.fail_write = true;
    EXPECT_EQ(h.write("{\"n\":1}"), "error: No space left on device (os error 28)");
    EXPECT_EQ(h.write("{\"n\":2}"), "error: No space left on device (os error 28)");
    EXPECT_EQ(h.saving_told(1).size(), 1u) << "told once while the reason stays the same";
    h.operations.fail_write = false;
    EXPECT_EQ(h.write("{\"n\":3}"), "null");
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed("{\"n\":3}"));

    h.operations.fail_write = true;
    EXPECT_EQ(h.write("{\"n\":4}"), "error: No space left on device (os error 28)");
    h.operations.fail_write = false;
    h.host.reset();
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed("{\"n\":4}")) << "written when the host ends";

    // Still failing at the end: the old file stays and the log says what was not written.
    h.start();
    ASSERT_EQ(h.read(), Json("{\"n\":4}").dump());
    h.operations.fail_write = true;
    EXPECT_EQ(h.write("{\"n\":5}"), "error: No space left on device (os error 28)");
    h.host.reset();
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed("{\"n\":4}"));
    const auto lines = h.log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "the app store could not be written before the program ended (No space left on device (os error 28))");
}

TEST(StoreHost, PendingWritesAreOnDiskWhenTheHostEnds) {
    Host h;
    ASSERT_EQ(h.read(), "null");
    Replies replies;
    for (int n = 1; n <= 20; ++n) h.host->write_whole("{\"n\":" + std::to_string(n) + "}", replies.next());
    h.host.reset();
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed("{\"n\":20}"));
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(replies.get(i), "null");
}

TEST(StoreHost, PartsAssembleTheDocumentAndReadsGiveWhatChanged) {
    Host h;
    ASSERT_EQ(h.read(), "null");
    Replies replies;
    h.host->write_parts(parts("page-a", std::nullopt,
                              {{"before", "{\"notes\":["},
                               {"after", "],\"v\":1}"},
                               {"order", {"x", "y", "z"}},
                               {"notes", pairs({{"x", "{\"id\":\"x\"}"}, {"y", "{\"id\":\"y\"}"}, {"z", "{\"id\":\"z\"}"}})}}),
                        replies.next());
    EXPECT_EQ(replies.get(0), R"({"revision":1})");
    const std::string whole = R"({"notes":[{"id":"x"},{"id":"y"},{"id":"z"}],"v":1})";
    EXPECT_EQ(h.read(), Json(whole).dump());
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed(whole));

    // One note changed, one removed, one added at the front.
    h.host->write_parts(parts("page-a", 1, {{"order", {"w", "x", "z"}}, {"notes", pairs({{"w", "{}"}, {"x", "{\"id\":2}"}})}}),
                        replies.next());
    EXPECT_EQ(replies.get(1), R"({"revision":2})");
    EXPECT_EQ(h.read(), Json(std::string(R"({"notes":[{},{"id":2},{"id":"z"}],"v":1})")).dump());
    EXPECT_EQ(h.read(1), R"({"revision":2,"order":["w","x","z"],"notes":[["w","{}"],["x","{\"id\":2}"]]})");
    EXPECT_EQ(h.read(2), R"({"revision":2})");

    h.host->write_parts(parts("page-a", 2, {{"after", "]}"}}), replies.next());
    EXPECT_EQ(replies.get(2), R"({"revision":3})");
    EXPECT_EQ(h.read(2), R"({"revision":3,"before":"{\"notes\":[","after":"]}","notes":[]})");
    // A caller that holds nothing gets everything as one text, with where it is cut.
    EXPECT_EQ(h.read(0), Json({{"revision", 3}, {"text", R"({"notes":[{},{"id":2},{"id":"z"}]})"},
                               {"split", {{"order", R"(["w","x","z"])"}, {"sizes", "10,2,8,10,2"}}}}).dump());
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed(R"({"notes":[{},{"id":2},{"id":"z"}]})"));
    std::lock_guard lock(h.announced_mutex);
    ASSERT_EQ(h.announced.size(), 3u);
    EXPECT_EQ(h.announced[2].dump(), R"({"revision":3,"writer":"page-a"})");
}

TEST(StoreHost, AStoredDocumentIsHeldInPartsSoTheFirstSaveSendsOnlyWhatChanged) {
    const std::string stored = R"({"v":1,"notes":[{"id":"x","b":"Жук"},{"id":"y"}],"z":2})";
    Host h(MarkerProtector::sealed(stored));
    EXPECT_EQ(h.read(), Json(stored).dump()) << "the plain read answers the text as it was written";
    // A page that holds nothing gets the whole text, as one text, and where the host cut it (in UTF-16 units).
    EXPECT_EQ(h.read(0), Json({{"revision", 0}, {"text", stored},
                               {"split", {{"order", R"(["x","y"])"}, {"sizes", "16,20,10,8"}}}}).dump());

    Replies r;
    h.host->write_parts(parts("page-a", 0, {{"before", "{\"v\":2,\"notes\":["}, {"notes", pairs({{"y", "{\"id\":\"y\",\"n\":1}"}})}}),
                        r.next());
    EXPECT_EQ(r.get(0), R"({"revision":1})");
    const std::string changed = R"({"v":2,"notes":[{"id":"x","b":"Жук"},{"id":"y","n":1}],"z":2})";
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed(changed));
    EXPECT_EQ(h.read(0), Json({{"revision", 1}, {"text", changed},
                               {"split", {{"order", R"(["x","y"])"}, {"sizes", "16,20,16,8"}}}}).dump());
    EXPECT_EQ(h.read(1), R"({"revision":1})");

    // A text it cannot cut stays whole, as before: a base has nothing to build on.
    Host spaced(MarkerProtector::sealed(R"({"notes":[{"id":"x"}, {"id":"y"}]})"));
    EXPECT_EQ(spaced.read(0), Json({{"revision", 0}, {"text", R"({"notes":[{"id":"x"}, {"id":"y"}]})"}}).dump());
    spaced.host->write_parts(parts("page-a", 0, {{"notes", pairs({{"y", "{}"}})}}), r.next());
    EXPECT_EQ(r.get(1), "error: stale_store_parts");
}

TEST(StoreHost, EverythingComesInPiecesCutBetweenNotes) {
    Host h(MarkerProtector::sealed(R"({"v":1,"notes":[{"id":"a"},{"id":"b"},{"id":"c"}],"z":2})"));
    const auto piece = [&](std::size_t index, std::size_t count) {
        Replies replies;
        h.host->read(0, replies.next(), StoreHost::Slice{index, count});
        return replies.get(0);
    };
    EXPECT_EQ(piece(0, 2), Json({{"revision", 0}, {"text", R"({"v":1,"notes":[{"id":"a"})"},
                                 {"split", {{"order", R"(["a"])"}, {"sizes", "16,10,0"}}}, {"slice", {{"index", 0}, {"count", 2}}}}).dump());
    EXPECT_EQ(piece(1, 2), Json({{"revision", 0}, {"text", R"({"id":"b"},{"id":"c"}],"z":2})"},
                                 {"split", {{"order", R"(["b","c"])"}, {"sizes", "0,10,10,8"}}}, {"slice", {{"index", 1}, {"count", 2}}}}).dump());
    // More pieces than notes: some pieces hold none, and only the first holds the text before the notes.
    EXPECT_EQ(piece(0, 5), Json({{"revision", 0}, {"text", R"({"v":1,"notes":[)"},
                                 {"split", {{"order", "[]"}, {"sizes", "16,0"}}},
                                 {"slice", {{"index", 0}, {"count", 5}}}}).dump());
    EXPECT_EQ(piece(1, 5), Json({{"revision", 0}, {"text", R"({"id":"a"})"},
                                 {"split", {{"order", R"(["a"])"}, {"sizes", "0,10,0"}}},
                                 {"slice", {{"index", 1}, {"count", 5}}}}).dump());
    EXPECT_EQ(piece(2, 5), Json({{"revision", 0}, {"text", ""}, {"split", {{"order", "[]"}, {"sizes", "0,0"}}},
                                 {"slice", {{"index", 2}, {"count", 5}}}}).dump());
    for (const auto& [index, count] : {std::pair<std::size_t, std::size_t>{2, 2}, {0, 0}, {0, 65}}) {
        EXPECT_EQ(piece(index, count),
                  "error: a slice needs `since` 0 and a piece from 0 to below a count from 1 to 64");
    }
    Replies replies;
    h.host->read(3, replies.next(), StoreHost::Slice{0, 1});
    EXPECT_EQ(replies.get(0), "error: a slice needs `since` 0 and a piece from 0 to below a count from 1 to 64");

    // Held whole, the first piece is everything and the others nothing.
    Host whole(MarkerProtector::sealed("{}"));
    whole.host->read(0, replies.next(), StoreHost::Slice{0, 2});
    whole.host->read(0, replies.next(), StoreHost::Slice{1, 2});
    EXPECT_EQ(replies.get(1), R"({"revision":0,"text":"{}"})");
    EXPECT_EQ(replies.get(2), R"({"revision":0})");
}

TEST(StoreHost, AStaleBaseIsRefusedUnlessEveryLaterRevisionIsTheWritersOwn) {
    Host h;
    ASSERT_EQ(h.read(), "null");
    Replies r;
    const Json full = {{"before", "["}, {"after", "]"}, {"order", {"a"}}, {"notes", pairs({{"a", "1"}})}};
    h.host->write_parts(parts("page-a", std::nullopt, full), r.next());
    ASSERT_EQ(r.get(0), R"({"revision":1})");
    // page-a goes on from revision 1 twice before hearing back: its own writes do not make it stale.
    h.host->write_parts(parts("page-a", 1, {{"notes", pairs({{"a", "2"}})}}), r.next());
    h.host->write_parts(parts("page-a", 1, {{"notes", pairs({{"a", "3"}})}}), r.next());
    EXPECT_EQ(r.get(1), R"({"revision":2})");
    EXPECT_EQ(r.get(2), R"({"revision":3})");
    // page-b holds revision 1 and missed page-a's writes.
    h.host->write_parts(parts("page-b", 1, {{"notes", pairs({{"a", "b"}})}}), r.next());
    EXPECT_EQ(r.get(3), "error: stale_store_parts");
    h.host->write_parts(parts("page-b", 3, {{"notes", pairs({{"a", "b"}})}}), r.next());
    EXPECT_EQ(r.get(4), R"({"revision":4})");
    // Now page-a is behind page-b.
    h.host->write_parts(parts("page-a", 3, {{"notes", pairs({{"a", "a"}})}}), r.next());
    EXPECT_EQ(r.get(5), "error: stale_store_parts");
    EXPECT_EQ(h.read(), Json("[b]").dump());
    // A whole text from any caller leaves no parts to build on.
    h.host->write_whole("[]", r.next());
    EXPECT_EQ(r.get(6), "null");
    h.host->write_parts(parts("page-b", 5, {{"notes", pairs({{"a", "b"}})}}), r.next());
    EXPECT_EQ(r.get(7), "error: stale_store_parts");
    EXPECT_EQ(h.read(4), R"({"revision":5,"text":"[]"})");
}

TEST(StoreHost, MalformedPartsAreRefusedWithAClearTextAndChangeNothing) {
    Host h;
    ASSERT_EQ(h.read(), "null");
    struct Case {
        Json parts;
        const char* error;
    };
    const Case cases[] = {
        {"text", "error: invalid store parts: not an object"},
        {Json::object(), "error: invalid store parts: `writer` is not a text"},
        {{{"writer", "p"}, {"base", -1}}, "error: invalid store parts: `base` is not a revision"},
        {{{"writer", "p"}, {"before", 1}}, "error: invalid store parts: `before` is not a text"},
        {{{"writer", "p"}, {"order", "a"}}, "error: invalid store parts: `order` is not a list"},
        {{{"writer", "p"}, {"order", {"a", "a"}}}, "error: invalid store parts: `order` repeats a note"},
        {{{"writer", "p"}, {"notes", Json::object({{"a", "1"}})}}, "error: invalid store parts: `notes` is not a list"},
        {{{"writer", "p"}, {"notes", Json::array({Json::array({"a", 1})})}},
         "error: invalid store parts: `notes` holds something other than pairs of texts"},
        {{{"writer", "p"}, {"before", "["}, {"after", "]"}},
         "error: invalid store parts: a whole document needs `before`, `after` and `order`"},
        {{{"writer", "p"}, {"before", "["}, {"after", "]"}, {"order", {"a"}}, {"notes", Json::array()}},
         "error: invalid store parts: no text for the note a"},
    };
    Replies r;
    std::size_t i = 0;
    for (const auto& c : cases) {
        h.host->write_parts(c.parts, r.next());
        EXPECT_EQ(r.get(i++), c.error) << c.parts.dump();
    }
    EXPECT_EQ(h.read(), "null");
    std::lock_guard lock(h.announced_mutex);
    EXPECT_TRUE(h.announced.empty());
}

// What a reply's "kept" list holds: the names and the texts.
std::vector<std::pair<std::string, std::string>> kept_in(const std::string& reply) {
    std::vector<std::pair<std::string, std::string>> kept;
    const Json parsed = Json::parse(reply);
    if (!parsed.contains("kept")) return kept;
    for (const auto& entry : parsed.at("kept")) kept.emplace_back(entry.at(0), entry.at(1));
    return kept;
}

const std::string not_utf8 = "error: invalid utf-8 sequence of 1 bytes from index 0";

TEST(StoreHost, AStoreThatDoesNotOpenIsKeptAsideBeforeTheFirstWriteAndOfferedOnceItOpens) {
    const std::string before = R"({"notes":[{"id":"from-before"}],"saveCounter":40})";
    Host h;
    put_file(h.folder.path() / "store.json", MarkerProtector::sealed(before));
    h.locked = true;
    h.restart();
    EXPECT_EQ(h.read(0), not_utf8) << "the page begins afresh, as with a file sealed for someone else";
    EXPECT_EQ(h.read_with_kept(), not_utf8);
    EXPECT_EQ(h.files("store."), std::vector<std::string>{"store.json"}) << "a run that writes nothing moves nothing";

    const std::string meanwhile = R"({"notes":[{"id":"written-meanwhile"}],"saveCounter":3})";
    EXPECT_EQ(h.write(meanwhile), "null");
    const auto kept = h.files("store.unopened-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(file_text(h.folder.path() / kept[0]), MarkerProtector::sealed(before)) << "byte for byte";
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed(meanwhile));
    EXPECT_EQ(h.write(R"({"notes":[]})"), "null");
    EXPECT_EQ(h.files("store.unopened-"), kept) << "later writes leave the kept copy alone";
    EXPECT_EQ(file_text(h.folder.path() / kept[0]), MarkerProtector::sealed(before));
    const auto lines = h.log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(kept[0]), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("no key at hand opens it"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("from-before"), std::string::npos) << "no content in the log";

    // The key is back: the import is offered the kept copy beside the current store; other reads are not.
    h.locked = false;
    h.restart();
    EXPECT_FALSE(Json::parse(h.read(0)).contains("kept"));
    const std::string offered = h.read_with_kept();
    EXPECT_EQ(Json::parse(offered).at("text"), R"({"notes":[]})");
    EXPECT_EQ(kept_in(offered), (std::vector<std::pair<std::string, std::string>>{{kept[0], before}}));

    // The page's merged document names the copy (and one this host never offered, which changes nothing).
    Replies r;
    h.host->write_parts(parts("page", std::nullopt,
                              {{"before", "{\"notes\":["},
                               {"after", "]}"},
                               {"order", {"a"}},
                               {"notes", pairs({{"a", "{}"}})},
                               {"kept", {kept[0], "store.unopened-elsewhere.json"}}}),
                        r.next());
    EXPECT_EQ(r.get(0), R"({"revision":1})");
    EXPECT_TRUE(h.files("store.unopened-").empty());
    const std::string retired = "store.recovered-" + kept[0].substr(std::string("store.unopened-").size());
    EXPECT_EQ(h.files("store.recovered-"), std::vector<std::string>{retired});
    EXPECT_EQ(file_text(h.folder.path() / retired), MarkerProtector::sealed(before));
    EXPECT_TRUE(kept_in(h.read_with_kept()).empty());
    ASSERT_EQ(h.log_lines().size(), 2u);
    EXPECT_NE(h.log_lines()[1].find(retired), std::string::npos) << h.log_lines()[1];
    h.restart();
    EXPECT_TRUE(kept_in(h.read_with_kept()).empty()) << "a retired copy is offered no more";
}

TEST(StoreHost, EachStoreThatDoesNotOpenIsKeptUnderANameOfItsOwnAndOfferedOldestFirst) {
    Host h;
    put_file(h.folder.path() / "store.json", MarkerProtector::sealed("{\"n\":1}"));
    h.locked = true;
    for (const char* next : {"{\"n\":2}", "{\"n\":3}"}) {
        h.restart();
        EXPECT_EQ(h.write(next), "null");
    }
    EXPECT_EQ(h.files("store.unopened-").size(), 2u);
    h.locked = false;
    h.restart();
    const auto kept = kept_in(h.read_with_kept());
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].second, "{\"n\":1}");
    EXPECT_EQ(kept[1].second, "{\"n\":2}");
}

TEST(StoreHost, ADamagedStoreIsKeptAsideUntouchedAndNeverOffered) {
    struct Case {
        const char* name;
        std::string stored;
        std::size_t kept;
    };
    const Case cases[] = {
        {"bytes that are neither sealed nor text", "\xA7\x13\x90\x01garbage", 1},
        {"text that is no document", "{\"notes\":[{\"id\"", 1},
        // The page would take these as an empty list of notes and write that over them.
        {"a document whose notes are not a list", "{\"notes\":{\"a\":{\"id\":\"a\"}}}", 1},
        {"a sealed document whose notes are not a list", MarkerProtector::sealed("{\"notes\":\"a\"}"), 1},
        {"a sealed text that is no document", MarkerProtector::sealed("notes: a, b"), 1},
        {"an empty file: nothing to lose", "", 0},
        {"a plain document, replaced by its sealed form as always", "{\"a\":1}", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host h(c.stored);
        EXPECT_EQ(h.write("{}"), "null");
        EXPECT_EQ(h.on_disk(), MarkerProtector::sealed("{}"));
        const auto damaged = h.files("store.damaged-");
        ASSERT_EQ(damaged.size(), c.kept);
        if (c.kept == 0) continue;
        EXPECT_EQ(file_text(h.folder.path() / damaged[0]), c.stored);
        h.restart();
        EXPECT_TRUE(kept_in(h.read_with_kept()).empty());
    }
}

// A sealed store cut short or with one byte changed was kept as unopened, with the promise that its notes would come
// back at a start where its key is at hand, which it already was; the window began empty and said nothing.
TEST(StoreHost, ASealedStoreThatTheKeyOfThePreviousCopyDoesNotOpenIsDamagedAndThePreviousCopyIsRead) {
    struct Case {
        const char* name;
        void (*damage)(std::string&);
    };
    const Case cases[] = {
        {"cut to half its length", [](std::string& bytes) { bytes.resize(bytes.size() / 2); }},
        {"one byte changed", [](std::string& bytes) { bytes[bytes.size() - 3] ^= 0x01; }},
    };
    const std::string first = R"({"notes":[{"id":"a","title":"первая"}]})";
    const std::string second = R"({"notes":[{"id":"a","title":"вторая"}]})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Host h;
        h.real_sealing = true;
        h.restart();
        ASSERT_EQ(h.write(first), "null");
        ASSERT_EQ(h.write(second), "null");
        auto written = file_text(h.folder.path() / "store.json");
        ASSERT_TRUE(written);
        std::string bytes = *written;
        c.damage(bytes);
        put_file(h.folder.path() / "store.json", bytes);

        h.restart();
        const Json read = Json::parse(h.read_with_kept());
        EXPECT_EQ(read.value("text", ""), first) << "the previous generation stands in";
        const auto kept = h.files("store.damaged-");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(h.files("store.unopened-").empty());
        EXPECT_EQ(file_text(h.folder.path() / kept[0]), bytes) << "kept byte for byte, at once";
        EXPECT_EQ(read.value("damaged", Json()), Json({{"copy", (h.folder.path() / kept[0]).string()}, {"previous", true}}));
        EXPECT_FALSE(Json::parse(h.read_with_kept()).contains("damaged")) << "told once";
        const auto lines = h.log_lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("is damaged"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(kept[0]), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find("первая"), std::string::npos) << "no content in the log";

        // Ended before any write: the next start reads the previous copy again, with nothing more to tell.
        h.restart();
        EXPECT_EQ(Json::parse(h.read_with_kept()), Json({{"revision", 0}, {"text", first},
                                                         {"split", {{"order", R"(["a"])"}, {"sizes", "10,27,2"}}}}));
        const std::string third = R"({"notes":[{"id":"a","title":"третья"}]})";
        ASSERT_EQ(h.write(third), "null");
        h.restart();
        EXPECT_EQ(Json::parse(h.read(0)).value("text", ""), third);
        EXPECT_EQ(h.files("store.damaged-"), kept) << "never offered, never moved again";
    }
    {
        SCOPED_TRACE("no previous copy to judge by: a seal that does not open may be another key's");
        Host h;
        h.real_sealing = true;
        h.restart();
        ASSERT_EQ(h.write(first), "null");
        auto written = file_text(h.folder.path() / "store.json");
        ASSERT_TRUE(written);
        std::string bytes = *written;
        bytes.resize(bytes.size() / 2);
        put_file(h.folder.path() / "store.json", bytes);
        h.restart();
        EXPECT_EQ(h.write(second), "null");
        EXPECT_EQ(h.files("store.unopened-").size(), 1u);
        EXPECT_TRUE(h.files("store.damaged-").empty());
    }
}

TEST(StoreHost, ThePreviousGenerationIsReplacedOnlyOnceANewWriteIsDurable) {
    Host h;
    ASSERT_EQ(h.read(), "null");
    ASSERT_EQ(h.write("{\"n\":1}"), "null");
    EXPECT_TRUE(h.files("store.previous").empty()) << "the first write replaces nothing";
    ASSERT_EQ(h.write("{\"n\":2}"), "null");
    EXPECT_EQ(file_text(h.folder.path() / "store.previous.json"), MarkerProtector::sealed("{\"n\":1}"));
    h.operations.fail_sync = true;
    EXPECT_EQ(h.write("{\"n\":3}"), "error: Input/output error (os error 5)");
    EXPECT_EQ(file_text(h.folder.path() / "store.previous.json"), MarkerProtector::sealed("{\"n\":1}"));
    EXPECT_EQ(h.files("store."), (std::vector<std::string>{"store.json", "store.previous.json"})) << "nothing else left";
    h.operations.fail_sync = false;
    ASSERT_EQ(h.write("{\"n\":4}"), "null");
    EXPECT_EQ(file_text(h.folder.path() / "store.previous.json"), MarkerProtector::sealed("{\"n\":2}"));
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed("{\"n\":4}"));
}

// A crash between naming a write's temporary file and renaming it left the file for good.
TEST(StoreHost, TemporaryFilesOfWritesThatACrashCutShortAreRemovedAtStart) {
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);  // its number now names no process
    Host h;
    const std::string hex = "-0123456789abcdef.tmp";
    const std::vector<std::string> left = {"store.json." + std::to_string(gone) + hex,
                                           "store.previous.json." + std::to_string(gone) + hex};
    const std::vector<std::string> others = {
        "store.json." + std::to_string(::getppid()) + hex,  // a process that runs: another copy's write in flight
        "store.json." + std::to_string(gone) + "-0123.tmp", "store.json.notes", "store.jsonx." + std::to_string(gone) + hex};
    for (const auto& name : left) put_file(h.folder.path() / name, "half");
    for (const auto& name : others) put_file(h.folder.path() / name, "other");
    h.restart();
    ASSERT_EQ(h.read(), "null");
    for (const auto& name : left) EXPECT_FALSE(std::filesystem::exists(h.folder.path() / name)) << name;
    for (const auto& name : others) EXPECT_TRUE(std::filesystem::exists(h.folder.path() / name)) << name;
}

// Another copy of the program on the same profile: each host wrote its own document over the other's.
TEST(StoreHost, AFileAnotherCopyWroteIsTakenInAndTheWaitingWritesAreRefusedAsStale) {
    Host h;
    ASSERT_EQ(h.read(), "null");
    Replies r;
    const Json whole = {{"before", "{\"notes\":["}, {"after", "]}"}, {"order", {"a"}}, {"notes", pairs({{"a", "{\"id\":\"a\"}"}})}};
    h.host->write_parts(parts("page", std::nullopt, whole), r.next());
    ASSERT_EQ(r.get(0), R"({"revision":1})");
    const std::string theirs = R"({"notes":[{"id":"b","v":"other copy"}]})";
    put_file(h.folder.path() / "store.json", MarkerProtector::sealed(theirs));

    h.host->write_parts(parts("page", 1, {{"notes", pairs({{"a", "{\"id\":\"a\",\"v\":2}"}})}}), r.next());
    EXPECT_EQ(r.get(1), "error: stale_store_parts");
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed(theirs)) << "not written over";
    EXPECT_EQ(h.read(0), Json({{"revision", 3}, {"text", theirs},
                               {"split", {{"order", R"(["b"])"}, {"sizes", "10,27,2"}}}}).dump());
    {
        std::lock_guard lock(h.announced_mutex);
        EXPECT_EQ(h.announced.back().dump(), R"({"revision":3,"writer":null})") << "the pages hear of it";
    }
    // The page's changes on top of it, on the base it read.
    h.host->write_parts(parts("page", 3, {{"order", {"b", "a"}}, {"notes", pairs({{"a", "{\"id\":\"a\",\"v\":2}"}})}}),
                        r.next());
    EXPECT_EQ(r.get(2), R"({"revision":4})");
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed(R"({"notes":[{"id":"b","v":"other copy"},{"id":"a","v":2}]})"));
    EXPECT_EQ(h.write("{\"notes\":[]}"), "null") << "its own file is no other copy's";
}

TEST(StoreHost, AHostThatEndsAfterAnotherCopyWroteKeepsItsDocumentForTheNextStart) {
    Host h;
    h.first_retry = std::chrono::hours(1);
    h.restart();
    ASSERT_EQ(h.read(), "null");
    ASSERT_EQ(h.write("{\"notes\":[]}"), "null");
    h.operations.fail_write = true;
    ASSERT_EQ(h.write(R"({"notes":[{"id":"mine"}]})"), "error: No space left on device (os error 28)");
    const std::string theirs = R"({"notes":[{"id":"theirs"}]})";
    put_file(h.folder.path() / "store.json", MarkerProtector::sealed(theirs));
    h.operations.fail_write = false;
    h.host.reset();  // no page is left to merge the two
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed(theirs));
    const auto kept = h.files("store.unmerged-");
    ASSERT_EQ(kept.size(), 1u);
    h.start();
    EXPECT_EQ(kept_in(h.read_with_kept()),
              (std::vector<std::pair<std::string, std::string>>{{kept[0], R"({"notes":[{"id":"mine"}]})"}}));
}

TEST(StoreHost, AStoreThatCannotBeKeptAsideIsNotWrittenOver) {
    const std::string before = MarkerProtector::sealed("{\"notes\":[]}");
    Host h;
    put_file(h.folder.path() / "store.json", before);
    h.locked = true;
    h.restart();
    h.operations.fail_keep = true;
    EXPECT_EQ(h.write("{}"), "error: could not keep the unreadable store aside: Permission denied (os error 13)");
    EXPECT_EQ(h.on_disk(), before);
    h.operations.fail_keep = false;
    EXPECT_EQ(h.write("{}"), "null");
    EXPECT_EQ(h.files("store.unopened-").size(), 1u);
}

TEST(StoreHost, AKeptCopyThatOpensIsOfferedEvenWhenTheCurrentStoreDoesNot) {
    Host h;
    const std::string kept_name = "store.unopened-2026-12-20T09-00-00Z.json";
    put_file(h.folder.path() / kept_name, MarkerProtector::sealed("{\"kept\":1}"));
    put_file(h.folder.path() / "store.json", MarkerProtector::sealed("{\"sealed-elsewhere\":1}"));
    h.no_key_for = "sealed-elsewhere";
    h.restart();
    EXPECT_EQ(h.read(0), not_utf8);
    EXPECT_EQ(h.read_with_kept(), R"({"revision":0,"text":null,"kept":[["store.unopened-2026-12-20T09-00-00Z.json","{\"kept\":1}"]]})");
}

TEST(StoreHost, AWriteGoesWriteFsyncCloseRenameFolderFsync) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "a file system without unnamed files" : "an unnamed temporary file");
        TempFolder folder;
        WatchedOperations operations;
        operations.force_named = named;
        const std::string bytes = "document";
        ASSERT_TRUE(replace_file(folder.path() / "store.json",
                                 std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                 operations));
        std::vector<std::string> expected{"create", "write", "fsync", "close", "rename", "folder fsync"};
        if (!named) expected.insert(expected.begin() + 3, "link");
        EXPECT_EQ(operations.calls(), expected);
        EXPECT_EQ(file_text(folder.path() / "store.json"), bytes);
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            EXPECT_EQ(entry.path().filename(), "store.json") << "nothing else is left";
        }
    }
    {
        SCOPED_TRACE("a failing fsync stops before the rename and leaves nothing");
        TempFolder folder;
        put_file(folder.path() / "store.json", "old");
        WatchedOperations operations;
        operations.force_named = true;
        operations.fail_sync = true;
        const std::uint8_t byte = 'x';
        auto replaced = replace_file(folder.path() / "store.json", std::span(&byte, 1), operations);
        ASSERT_FALSE(replaced) << "a write whose fsync failed is not reported done";
        EXPECT_EQ(replaced.error(), "Input/output error (os error 5)");
        EXPECT_EQ(file_text(folder.path() / "store.json"), "old");
        EXPECT_EQ(operations.calls(), (std::vector<std::string>{"create", "write", "fsync", "remove"}));
    }
}

}  // namespace
}  // namespace korvanel::storage
