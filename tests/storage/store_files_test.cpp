// The host's files: a stored file that does not open or is damaged kept aside, the previous generation, what a crash
// or another copy of the program left, and the order of the calls that make a write durable.
#include "storage/store_host.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "storage/store_host_fixtures.hpp"

namespace korvanel::storage {
namespace {

// The host fixtures.
using namespace testing;

// Follows one store through its whole course: it does not open, is set aside by the first write,
// is offered once it opens again, and is retired when a merged document names it.
TEST(StoreHost, AStoreThatDoesNotOpenIsKeptAsideBeforeTheFirstWriteAndOfferedOnceItOpens) {
    const std::string before = R"({"notes":[{"id":"from-before"}],"saveCounter":40})";
    Host h;
    put_file(h.folder.path() / "store.json", MarkerProtector::sealed(before));
    h.locked = true;
    h.restart();
    EXPECT_EQ(h.read(0), not_utf8) << "the page begins afresh, as with a file sealed for someone else";
    EXPECT_EQ(h.read_with_kept(), not_utf8);
    // Setting aside is tied to writing. A start without the key that only reads leaves store.json
    // in place, so a later start with the key finds it as it was.
    EXPECT_EQ(h.files("store."), std::vector<std::string>{"store.json"}) << "a run that writes nothing moves nothing";

    const std::string meanwhile = R"({"notes":[{"id":"written-meanwhile"}],"saveCounter":3})";
    EXPECT_EQ(h.write(meanwhile), "null");
    // The copy keeps its sealed bytes, since they could not be opened here and the key may return
    // later.
    const auto kept = h.files("store.unopened-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(file_text(h.folder.path() / kept[0]), MarkerProtector::sealed(before)) << "byte for byte";
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed(meanwhile));
    EXPECT_EQ(h.write(R"({"notes":[]})"), "null");
    EXPECT_EQ(h.files("store.unopened-"), kept) << "later writes leave the kept copy alone";
    EXPECT_EQ(file_text(h.folder.path() / kept[0]), MarkerProtector::sealed(before));
    const auto lines = h.log_lines();
    // Two writes but one line: the log tells of the copy when it is made, not at each write after
    // it.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(kept[0]), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("no key at hand opens it"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("from-before"), std::string::npos) << "no content in the log";

    // The key is back: the import is offered the kept copy beside the current store; other reads are not.
    h.locked = false;
    h.restart();
    // A plain read has no "kept" entry even now that the copy opens; only the read that asks for
    // kept copies carries them.
    EXPECT_FALSE(Json::parse(h.read(0)).contains("kept"));
    const std::string offered = h.read_with_kept();
    EXPECT_EQ(Json::parse(offered).at("text"), R"({"notes":[]})");
    EXPECT_EQ(kept_in(offered), (std::vector<std::pair<std::string, std::string>>{{kept[0], before}}));

    // The page's merged document names the copy (and one this host never offered, which changes nothing).
    Replies r;
    // With no base revision the page sends a whole document. Naming a copy under "kept" tells the
    // host that its notes are merged, so it need not be offered again.
    h.host->write_parts(parts("page", std::nullopt,
                              {{"before", "{\"notes\":["},
                               {"after", "]}"},
                               {"order", {"a"}},
                               {"notes", pairs({{"a", "{}"}})},
                               {"kept", {kept[0], "store.unopened-elsewhere.json"}}}),
                        r.next());
    EXPECT_EQ(r.get(0), R"({"revision":1})");
    EXPECT_TRUE(h.files("store.unopened-").empty());
    // Only the prefix changes and the rest of the name stays: store.unopened-X.json becomes
    // store.recovered-X.json, so the two names can be matched.
    const std::string retired = "store.recovered-" + kept[0].substr(std::string("store.unopened-").size());
    EXPECT_EQ(h.files("store.recovered-"), std::vector<std::string>{retired});
    // Retiring renames the copy and does not delete it; the sealed bytes are still there should
    // the merge turn out wrong.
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
    // The first turn sets aside n 1 and writes n 2, the second sets aside n 2 and writes n 3. Both
    // can fall within the same second, so a time in the name is not enough by itself to keep the
    // copies apart.
    for (const char* next : {"{\"n\":2}", "{\"n\":3}"}) {
        h.restart();
        EXPECT_EQ(h.write(next), "null");
    }
    EXPECT_EQ(h.files("store.unopened-").size(), 2u);
    h.locked = false;
    h.restart();
    const auto kept = kept_in(h.read_with_kept());
    ASSERT_EQ(kept.size(), 2u);
    // The order is that of setting aside, so a page that merges the copies in turn goes from older
    // to newer.
    EXPECT_EQ(kept[0].second, "{\"n\":1}");
    EXPECT_EQ(kept[1].second, "{\"n\":2}");
}

TEST(StoreHost, ADamagedStoreIsKeptAsideUntouchedAndNeverOffered) {
    struct Case {
        const char* name;
        std::string stored;
        // How many damaged copies the write should leave: 1 when there was content that could not
        // be used, 0 when nothing would be lost.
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
        // The host starts on the stored bytes, and the write below is what would destroy them if
        // they were not moved away first.
        Host h(c.stored);
        EXPECT_EQ(h.write("{}"), "null");
        EXPECT_EQ(h.on_disk(), MarkerProtector::sealed("{}"));
        const auto damaged = h.files("store.damaged-");
        ASSERT_EQ(damaged.size(), c.kept);
        if (c.kept == 0) continue;
        // The copy is compared with the stored bytes, so a sealed text stays sealed even though it
        // could be opened to judge it.
        EXPECT_EQ(file_text(h.folder.path() / damaged[0]), c.stored);
        h.restart();
        // Unlike an unopened store, a damaged one gains nothing from a later start, so it stays on
        // disk for a person to look at and is not offered for merging.
        EXPECT_TRUE(kept_in(h.read_with_kept()).empty());
    }
}

// A sealed store cut short or with one byte changed was kept as unopened, with the promise that its notes would come
// back at a start where its key is at hand, which it already was; the window began empty and said nothing.
TEST(StoreHost, ASealedStoreThatTheKeyOfThePreviousCopyDoesNotOpenIsDamagedAndThePreviousCopyIsRead) {
    struct Case {
        const char* name;
        // Changes the stored bytes in place; lambdas without captures convert to this plain
        // function pointer.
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
        // MarkerProtector looks only at its prefix, so a byte changed near the end would still
        // open. This test needs a seal that notices such a change.
        h.real_sealing = true;
        h.restart();
        ASSERT_EQ(h.write(first), "null");
        // The second write is needed to create store.previous.json, which then holds the first
        // text. That the key opens this copy is the evidence that the key is at hand and
        // store.json is damaged.
        ASSERT_EQ(h.write(second), "null");
        auto written = file_text(h.folder.path() / "store.json");
        ASSERT_TRUE(written);
        std::string bytes = *written;
        c.damage(bytes);
        put_file(h.folder.path() / "store.json", bytes);

        h.restart();
        const Json read = Json::parse(h.read_with_kept());
        EXPECT_EQ(read.value("text", ""), first) << "the previous generation stands in";
        // No write has happened since the restart: a store judged damaged is moved during the
        // read, while an unopened one waits for the first write.
        const auto kept = h.files("store.damaged-");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(h.files("store.unopened-").empty());
        EXPECT_EQ(file_text(h.folder.path() / kept[0]), bytes) << "kept byte for byte, at once";
        // The page gets the full path of the copy, and "previous" tells it that the text comes
        // from the generation before.
        EXPECT_EQ(read.value("damaged", Json()),
                  Json({{"copy", (h.folder.path() / kept[0]).string()}, {"previous", true}}));
        EXPECT_FALSE(Json::parse(h.read_with_kept()).contains("damaged")) << "told once";
        const auto lines = h.log_lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("is damaged"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(kept[0]), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find("первая"), std::string::npos) << "no content in the log";

        // Ended before any write: the next start reads the previous copy again, with nothing more to tell.
        h.restart();
        // The sizes split the text into what precedes the notes, each note, and the rest. Here
        // {"notes":[ is 10, the note is 27 and ]} is 2. The Cyrillic title counts as 6 characters
        // and not as its 12 bytes of UTF-8.
        EXPECT_EQ(Json::parse(h.read_with_kept()),
                  Json({{"revision", 0}, {"text", first}, {"split", {{"order", R"(["a"])"}, {"sizes", "10,27,2"}}}}));
        const std::string third = R"({"notes":[{"id":"a","title":"третья"}]})";
        // From here on store.json exists again, and the next start must prefer it to the previous
        // copy.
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
        // Just one write, so there is no previous generation. The host cannot tell a broken seal
        // from a missing key and takes the milder reading, which keeps the store as unopened and
        // may offer it later.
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

// The previous copy has to be the last text that was safely stored, so a write that fails must not
// move it on.
TEST(StoreHost, ThePreviousGenerationIsReplacedOnlyOnceANewWriteIsDurable) {
    Host h;
    ASSERT_EQ(h.read(), "null");
    ASSERT_EQ(h.write("{\"n\":1}"), "null");
    EXPECT_TRUE(h.files("store.previous").empty()) << "the first write replaces nothing";
    ASSERT_EQ(h.write("{\"n\":2}"), "null");
    EXPECT_EQ(file_text(h.folder.path() / "store.previous.json"), MarkerProtector::sealed("{\"n\":1}"));
    // The failure hits while n 2 is current and n 1 is previous. Both must stay, or a failed write
    // would cost a generation.
    h.operations.fail_sync = true;
    EXPECT_EQ(h.write("{\"n\":3}"), "error: Input/output error (os error 5)");
    EXPECT_EQ(file_text(h.folder.path() / "store.previous.json"), MarkerProtector::sealed("{\"n\":1}"));
    EXPECT_EQ(h.files("store."), (std::vector<std::string>{"store.json", "store.previous.json"}))
        << "nothing else left";
    h.operations.fail_sync = false;
    ASSERT_EQ(h.write("{\"n\":4}"), "null");
    // The previous copy goes from n 1 to n 2; the n 3 that failed was never stored and so never
    // becomes a generation.
    EXPECT_EQ(file_text(h.folder.path() / "store.previous.json"), MarkerProtector::sealed("{\"n\":2}"));
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed("{\"n\":4}"));
}

// A crash between naming a write's temporary file and renaming it left the file for good.
TEST(StoreHost, TemporaryFilesOfWritesThatACrashCutShortAreRemovedAtStart) {
    // Obtains a process number that is surely unused: the child ends at once and is waited for,
    // since an unreaped child would still hold its number. _exit skips the exit handlers and
    // buffers inherited from the test process.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);  // its number now names no process
    Host h;
    // A temporary name is the target's name, the number of the writing process, a hyphen, sixteen
    // hex digits and .tmp.
    const std::string hex = "-0123456789abcdef.tmp";
    const std::vector<std::string> left = {"store.json." + std::to_string(gone) + hex,
                                           "store.previous.json." + std::to_string(gone) + hex};
    // Each name misses the pattern in one way: a process that still runs, four hex digits instead
    // of sixteen, no temporary name at all, and another target. A looser match would delete files
    // that are in use or not the host's.
    const std::vector<std::string> others = {
        "store.json." + std::to_string(::getppid()) + hex,  // a process that runs: another copy's write in flight
        "store.json." + std::to_string(gone) + "-0123.tmp", "store.json.notes",
        "store.jsonx." + std::to_string(gone) + hex};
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
    // The host joins the parts as before, the notes in the given order with commas between, and
    // after, which gives {"notes":[{"id":"a"}]}.
    const Json whole = {
        {"before", "{\"notes\":["}, {"after", "]}"}, {"order", {"a"}}, {"notes", pairs({{"a", "{\"id\":\"a\"}"}})}};
    h.host->write_parts(parts("page", std::nullopt, whole), r.next());
    ASSERT_EQ(r.get(0), R"({"revision":1})");
    const std::string theirs = R"({"notes":[{"id":"b","v":"other copy"}]})";
    // Written straight to disk, past the host, as a second running copy would do.
    put_file(h.folder.path() / "store.json", MarkerProtector::sealed(theirs));

    // Revision 1 is the newest this page knows, and the host itself has accepted nothing since.
    // The write is refused only because the file on disk is no longer the one the host wrote.
    h.host->write_parts(parts("page", 1, {{"notes", pairs({{"a", "{\"id\":\"a\",\"v\":2}"}})}}), r.next());
    EXPECT_EQ(r.get(1), "error: stale_store_parts");
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed(theirs)) << "not written over";
    // Taking in the other file raises the revision from 1 to 3, so writes based on the old
    // document stay stale until their page reads again.
    EXPECT_EQ(
        h.read(0),
        Json({{"revision", 3}, {"text", theirs}, {"split", {{"order", R"(["b"])"}, {"sizes", "10,27,2"}}}}).dump());
    {
        std::lock_guard lock(h.announced_mutex);
        // The writer is null because no page of this host made the change; each of them has to
        // read it.
        EXPECT_EQ(h.announced.back().dump(), R"({"revision":3,"writer":null})") << "the pages hear of it";
    }
    // The page's changes on top of it, on the base it read.
    h.host->write_parts(parts("page", 3, {{"order", {"b", "a"}}, {"notes", pairs({{"a", "{\"id\":\"a\",\"v\":2}"}})}}),
                        r.next());
    EXPECT_EQ(r.get(2), R"({"revision":4})");
    // Only note a and the order were sent. Note b comes from the document taken in, so the result
    // holds the work of both copies.
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed(R"({"notes":[{"id":"b","v":"other copy"},{"id":"a","v":2}]})"));
    EXPECT_EQ(h.write("{\"notes\":[]}"), "null") << "its own file is no other copy's";
}

TEST(StoreHost, AHostThatEndsAfterAnotherCopyWroteKeepsItsDocumentForTheNextStart) {
    Host h;
    // With the first retry an hour away, no background attempt can store the failed document
    // before the test replaces the file.
    h.first_retry = std::chrono::hours(1);
    h.restart();
    ASSERT_EQ(h.read(), "null");
    ASSERT_EQ(h.write("{\"notes\":[]}"), "null");
    h.operations.fail_write = true;
    // The write fails, but the host still holds the document in memory, and that is what could be
    // lost when it ends.
    ASSERT_EQ(h.write(R"({"notes":[{"id":"mine"}]})"), "error: No space left on device (os error 28)");
    const std::string theirs = R"({"notes":[{"id":"theirs"}]})";
    put_file(h.folder.path() / "store.json", MarkerProtector::sealed(theirs));
    // Writing works again before the host ends, so it is the other copy's file, not a full disk,
    // that stops it from storing its own document in store.json.
    h.operations.fail_write = false;
    h.host.reset();  // no page is left to merge the two
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed(theirs));
    const auto kept = h.files("store.unmerged-");
    ASSERT_EQ(kept.size(), 1u);
    h.start();
    // The unmerged document is offered in the same way as an unopened one, so a page can merge it
    // into the current store.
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
    // The write is given up as a whole: going on would replace the only copy of a store that may
    // open later.
    EXPECT_EQ(h.write("{}"), "error: could not keep the unreadable store aside: Permission denied (os error 13)");
    EXPECT_EQ(h.on_disk(), before);
    h.operations.fail_keep = false;
    // The failure is not final. The next write tries again to set the store aside and goes through
    // once that works.
    EXPECT_EQ(h.write("{}"), "null");
    EXPECT_EQ(h.files("store.unopened-").size(), 1u);
}

TEST(StoreHost, AKeptCopyThatOpensIsOfferedEvenWhenTheCurrentStoreDoesNot) {
    Host h;
    const std::string kept_name = "store.unopened-2026-12-20T09-00-00Z.json";
    put_file(h.folder.path() / kept_name, MarkerProtector::sealed("{\"kept\":1}"));
    put_file(h.folder.path() / "store.json", MarkerProtector::sealed("{\"sealed-elsewhere\":1}"));
    // MarkerProtector leaves the text readable behind its marker, so this string picks out the
    // current store alone while the kept copy still opens.
    h.no_key_for = "sealed-elsewhere";
    h.restart();
    EXPECT_EQ(h.read(0), not_utf8);
    // The text is null for the store that does not open, and the copy is listed all the same. With
    // nothing to offer, this read would answer with the plain error instead.
    EXPECT_EQ(h.read_with_kept(),
              R"({"revision":0,"text":null,"kept":[["store.unopened-2026-12-20T09-00-00Z.json","{\"kept\":1}"]]})");
}

// The order carries the guarantee: fsync before the rename, so that the name never points to
// content not yet stored, and fsync of the folder after it, so that the rename itself survives a
// crash.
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
        // An unnamed file has to be linked to a name before it can be renamed, while its
        // descriptor is still open. The call therefore goes in at index 3, between fsync and
        // close.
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
        // A named file makes the cleanup visible, as it has to be removed explicitly.
        operations.force_named = true;
        operations.fail_sync = true;
        const std::uint8_t byte = 'x';
        auto replaced = replace_file(folder.path() / "store.json", std::span(&byte, 1), operations);
        ASSERT_FALSE(replaced) << "a write whose fsync failed is not reported done";
        EXPECT_EQ(replaced.error(), "Input/output error (os error 5)");
        EXPECT_EQ(file_text(folder.path() / "store.json"), "old");
        // The list ends with the removal: no rename and no folder fsync follow a failed fsync,
        // which is why the old content is still in place.
        EXPECT_EQ(operations.calls(), (std::vector<std::string>{"create", "write", "fsync", "remove"}));
    }
}

}  // namespace
}  // namespace korvanel::storage
