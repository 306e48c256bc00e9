// The host's copy of the store: reads from memory, one writer that coalesces, answers once durable, writes that fail
// tried again, and the parts protocol.
#include "storage/store_host.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "storage/store_host_fixtures.hpp"

namespace korvanel::storage {
namespace {

// The host fixtures.
using namespace testing;

TEST(StoreHost, ReadsTheStoredDocumentOnceAndAnswersFromMemory) {
    Host h(MarkerProtector::sealed("{\"a\":1}"));
    // The plain read gives the document as a JSON string, so the expected value is the text quoted
    // and escaped by dump(), not the object itself.
    EXPECT_EQ(h.read(), Json("{\"a\":1}").dump());
    // The file changes under the host (another copy of the program); this run keeps its own copy.
    put_file(h.folder.path() / "store.json", MarkerProtector::sealed("{\"b\":2}"));
    EXPECT_EQ(h.read(), Json("{\"a\":1}").dump());
    // Passing `since` changes the form of the reply. What was loaded from disk counts as revision
    // 0, and so does an empty store.
    EXPECT_EQ(h.read(0), R"({"revision":0,"text":"{\"a\":1}"})");

    Host empty;
    // A missing file is an empty store, not an error.
    EXPECT_EQ(empty.read(), "null");
    EXPECT_EQ(empty.read(0), R"({"revision":0,"text":null})");
}

TEST(StoreHost, AWriteIsReadAtOnceAnnouncedAndAnsweredOnceOnDisk) {
    Host h;
    ASSERT_EQ(h.read(), "null");
    // Held before the write is sent, otherwise the writer could finish before the test checks that
    // no answer has come.
    h.operations.hold();
    Replies replies;
    h.host->write_whole("{\"n\":1}", replies.next());
    EXPECT_EQ(h.read(), Json("{\"n\":1}").dump()) << "the other page reads the new text before it is on disk";
    {
        // The list is read directly here, so the test takes the same mutex as the callback that
        // fills it. A whole text names no writer, hence the null.
        std::lock_guard lock(h.announced_mutex);
        ASSERT_EQ(h.announced.size(), 1u);
        EXPECT_EQ(h.announced[0].dump(), R"({"revision":1,"writer":null})");
    }
    h.operations.wait_for_renames(1);
    // Checked only after the rename has been reached: sealing and writing are done by then, and
    // the missing rename is all that holds the answer back.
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
    // Without this wait the first text could be merged with the later ones, and the count of
    // writes below would be 1 instead of 2.
    h.operations.wait_for_renames(1);  // the writer is inside the first write
    for (int n = 1; n <= 50; ++n) h.host->write_whole("{\"n\":" + std::to_string(n) + "}", replies.next());
    h.operations.release();
    // There are 51 answers, for n from 0 to 50. Texts that were skipped are answered as well,
    // since a newer one that replaces them is on disk.
    for (std::size_t i = 0; i <= 50; ++i) EXPECT_EQ(replies.get(i), "null") << i;
    const auto calls = h.operations.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "write"), 2)
        << "the first write, then only the newest of the fifty";
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed("{\"n\":50}"));
}

// The writer answers every write whose revision it has written; one that came while an older text was being written
// must wait for a later write of its own text.
TEST(StoreHost, AWriteThatComesWhileAnotherIsWrittenIsAnsweredOnlyOnceItsOwnTextIsOnDisk) {
    Host h;
    ASSERT_EQ(h.read(), "null");
    std::string on_disk_when_answered[2];
    Replies replies;
    // Wraps a collected answer so that the file is read at the moment of answering, on the
    // answering thread. The note is made before `settle`, so the test sees it once get() returns.
    // Each call takes the next reply, so the calls must be made in the order of their indexes.
    const auto answer = [&](int index) {
        return [&, index, settle = replies.next()](Result<Json> result) {
            on_disk_when_answered[index] = h.on_disk();
            settle(std::move(result));
        };
    };
    h.operations.hold();
    h.host->write_whole("{\"n\":1}", answer(0));
    h.operations.wait_for_renames(1);  // the writer is inside the first write, its rename held
    // Sent while the first text is written but not yet renamed. Finishing that rename must settle
    // answer 0 alone, because revision 2 is not part of the file.
    h.host->write_whole("{\"n\":2}", answer(1));
    EXPECT_FALSE(replies.ready(0));
    EXPECT_FALSE(replies.ready(1));
    h.operations.release();
    EXPECT_EQ(replies.get(0), "null");
    EXPECT_EQ(replies.get(1), "null");
    EXPECT_EQ(on_disk_when_answered[0], MarkerProtector::sealed("{\"n\":1}"));
    EXPECT_EQ(on_disk_when_answered[1], MarkerProtector::sealed("{\"n\":2}"))
        << "answered before its own text was on disk";
}

TEST(StoreHost, AFailedWriteAnswersItsCallsWithTheFailureAndTheNextWriteGoesOn) {
    Host h;
    ASSERT_EQ(h.read(), "null");
    // The pointer is set by now because the read above made the host load its store and ask for a
    // protector.
    h.protector->fail_protect = true;
    Replies replies;
    h.host->write_whole("{\"n\":1}", replies.next());
    EXPECT_EQ(replies.get(0), "error: could not protect app store");
    EXPECT_EQ(h.read(), Json("{\"n\":1}").dump()) << "the document stays in memory: no rollback";
    // Cleared only after the failure has been answered, so the first attempt is certain to have
    // met it.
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
    // The host built by the constructor already runs with the default pause of one second, so the
    // short one needs the restart below.
    h.first_retry = std::chrono::milliseconds(5);
    h.restart();
    ASSERT_EQ(h.read(), Json("{\"n\":0}").dump());
    h.operations.fail_write = true;
    // The answer comes with the first failed attempt; the caller does not wait for the retries. 28
    // is the number of ENOSPC on Linux.
    EXPECT_EQ(h.write("{\"n\":1}"), "error: No space left on device (os error 28)");
    const std::string failing = R"j({"saved":false,"reason":"No space left on device (os error 28)"})j";
    // With pauses of 5 to 20 ms several attempts may have failed by now, yet the list has one
    // entry: the same reason is not told again.
    EXPECT_EQ(h.saving_told(1), std::vector<std::string>{failing});
    EXPECT_EQ(h.on_disk(), old_file) << "the old file stays as it was";
    EXPECT_EQ(h.files("store.json"), std::vector<std::string>{"store.json"}) << "no temporary file is left";
    EXPECT_EQ(h.read(), Json("{\"n\":1}").dump()) << "the document stays in memory";
    EXPECT_EQ(Json::parse(h.read_with_kept()).value("unsaved", ""), "No space left on device (os error 28)")
        << "a page that starts now is told too";
    // Space comes back: the writer tries again by itself, with no new write to prompt it.
    h.operations.fail_write = false;
    // Waits for the second message, which comes when a retry has succeeded. The full list is
    // compared, so a repeated failure message in between would show up as well.
    EXPECT_EQ(h.saving_told(2), (std::vector<std::string>{failing, R"({"saved":true})"}));
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed("{\"n\":1}"));
    // The reason is dropped from replies once the text is on disk, so a page that starts later
    // sees no warning.
    EXPECT_FALSE(Json::parse(h.read_with_kept()).contains("unsaved"));
    EXPECT_EQ(h.write("{\"n\":2}"), "null");
    EXPECT_EQ(h.saving_told(2).size(), 2u) << "a write that succeeds while all is well tells nothing";
}

TEST(StoreHost, AFailedWriteIsTriedAgainAtTheNextWriteAndAtTheEnd) {
    Host h;
    // With an hour between attempts, only a new write or the end of the host can cause the next
    // one. The value stays in the fixture for the host started further down.
    h.first_retry = std::chrono::hours(1);  // no retry by the clock in this test
    h.restart();
    ASSERT_EQ(h.read(), "null");
    h.operations.fail_write = true;
    EXPECT_EQ(h.write("{\"n\":1}"), "error: No space left on device (os error 28)");
    EXPECT_EQ(h.write("{\"n\":2}"), "error: No space left on device (os error 28)");
    EXPECT_EQ(h.saving_told(1).size(), 1u) << "told once while the reason stays the same";
    h.operations.fail_write = false;
    // Only the newest text is written. The two that failed before it are superseded and need no
    // attempt of their own.
    EXPECT_EQ(h.write("{\"n\":3}"), "null");
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed("{\"n\":3}"));

    h.operations.fail_write = true;
    EXPECT_EQ(h.write("{\"n\":4}"), "error: No space left on device (os error 28)");
    h.operations.fail_write = false;
    // The flag is cleared first, so the last attempt made while the host ends can succeed although
    // the earlier one failed.
    h.host.reset();
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed("{\"n\":4}")) << "written when the host ends";

    // Still failing at the end: the old file stays and the log says what was not written.
    h.start();
    // The read also shows that the text written at the end of the previous host is what the new
    // one loads.
    ASSERT_EQ(h.read(), Json("{\"n\":4}").dump());
    h.operations.fail_write = true;
    EXPECT_EQ(h.write("{\"n\":5}"), "error: No space left on device (os error 28)");
    // The disk is still full here, so ending the host must neither hang nor damage the file that
    // holds n = 4.
    h.host.reset();
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed("{\"n\":4}"));
    const auto lines = h.log_lines();
    ASSERT_FALSE(lines.empty());
    // The last line of the log is compared, so the message about the lost text has to be the final
    // thing the host logs.
    EXPECT_EQ(lines.back(),
              "the app store could not be written before the program ended (No space left on device (os error 28))");
}

TEST(StoreHost, PendingWritesAreOnDiskWhenTheHostEnds) {
    Host h;
    ASSERT_EQ(h.read(), "null");
    Replies replies;
    for (int n = 1; n <= 20; ++n) h.host->write_whole("{\"n\":" + std::to_string(n) + "}", replies.next());
    // Ends the host with no wait for any answer. How many of the twenty texts reach the disk on
    // the way is left open; the last one must.
    h.host.reset();
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed("{\"n\":20}"));
    // The futures belong to `replies`, so they can be read after the host is gone.
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(replies.get(i), "null");
}

TEST(StoreHost, PartsAssembleTheDocumentAndReadsGiveWhatChanged) {
    Host h;
    ASSERT_EQ(h.read(), "null");
    Replies replies;
    // No base, so this must be a whole document. It is built as `before`, then the notes in
    // `order` joined by commas, then `after`.
    h.host->write_parts(
        parts("page-a", std::nullopt,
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
    h.host->write_parts(
        parts("page-a", 1, {{"order", {"w", "x", "z"}}, {"notes", pairs({{"w", "{}"}, {"x", "{\"id\":2}"}})}}),
        replies.next());
    EXPECT_EQ(replies.get(1), R"({"revision":2})");
    // `before` and `after` were not sent and stay as they were. z is in the order without a text,
    // so it keeps its old one; y is no longer in the order, so it is dropped.
    EXPECT_EQ(h.read(), Json(std::string(R"({"notes":[{},{"id":2},{"id":"z"}],"v":1})")).dump());
    // A reader at revision 1 gets the new order and only the texts of w and x. A reader that is up
    // to date, as on the next line, gets the revision alone.
    EXPECT_EQ(h.read(1), R"({"revision":2,"order":["w","x","z"],"notes":[["w","{}"],["x","{\"id\":2}"]]})");
    EXPECT_EQ(h.read(2), R"({"revision":2})");

    h.host->write_parts(parts("page-a", 2, {{"after", "]}"}}), replies.next());
    EXPECT_EQ(replies.get(2), R"({"revision":3})");
    // The page sent only `after`, but the reply carries both outer texts. The order did not change
    // and is left out, and the list of notes is present but empty.
    EXPECT_EQ(h.read(2), R"({"revision":3,"before":"{\"notes\":[","after":"]}","notes":[]})");
    // A caller that holds nothing gets everything as one text, with where it is cut.
    EXPECT_EQ(h.read(0), Json({{"revision", 3},
                               {"text", R"({"notes":[{},{"id":2},{"id":"z"}]})"},
                               {"split", {{"order", R"(["w","x","z"])"}, {"sizes", "10,2,8,10,2"}}}})
                             .dump());
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed(R"({"notes":[{},{"id":2},{"id":"z"}]})"));
    std::lock_guard lock(h.announced_mutex);
    // One announcement per accepted revision, in order, so index 2 belongs to revision 3.
    ASSERT_EQ(h.announced.size(), 3u);
    EXPECT_EQ(h.announced[2].dump(), R"({"revision":3,"writer":"page-a"})");
}

TEST(StoreHost, AStoredDocumentIsHeldInPartsSoTheFirstSaveSendsOnlyWhatChanged) {
    // The Cyrillic word makes the unit of the sizes visible: the note x is 20 UTF-16 units long
    // but 23 bytes in UTF-8.
    const std::string stored = R"({"v":1,"notes":[{"id":"x","b":"Жук"},{"id":"y"}],"z":2})";
    Host h(MarkerProtector::sealed(stored));
    EXPECT_EQ(h.read(), Json(stored).dump()) << "the plain read answers the text as it was written";
    // A page that holds nothing gets the whole text, as one text, and where the host cut it (in UTF-16 units).
    EXPECT_EQ(h.read(0),
              Json({{"revision", 0}, {"text", stored}, {"split", {{"order", R"(["x","y"])"}, {"sizes", "16,20,10,8"}}}})
                  .dump());

    Replies r;
    // Base 0 is accepted although no page ever sent this document: the host cut the stored text
    // into parts by itself. Only the text before the notes and the note y are sent; x and the end
    // come from those parts.
    h.host->write_parts(
        parts("page-a", 0, {{"before", "{\"v\":2,\"notes\":["}, {"notes", pairs({{"y", "{\"id\":\"y\",\"n\":1}"}})}}),
        r.next());
    EXPECT_EQ(r.get(0), R"({"revision":1})");
    const std::string changed = R"({"v":2,"notes":[{"id":"x","b":"Жук"},{"id":"y","n":1}],"z":2})";
    EXPECT_EQ(h.on_disk(), MarkerProtector::sealed(changed));
    // y grew from 10 to 16 units through the added `,"n":1`, while the other sizes stay the same.
    EXPECT_EQ(
        h.read(0),
        Json({{"revision", 1}, {"text", changed}, {"split", {{"order", R"(["x","y"])"}, {"sizes", "16,20,16,8"}}}})
            .dump());
    EXPECT_EQ(h.read(1), R"({"revision":1})");

    // A text it cannot cut stays whole, as before: a base has nothing to build on.
    Host spaced(MarkerProtector::sealed(R"({"notes":[{"id":"x"}, {"id":"y"}]})"));
    // The space after the comma would be lost when the notes are joined with "," alone, so the
    // text is not cut and the reply has no "split".
    EXPECT_EQ(spaced.read(0), Json({{"revision", 0}, {"text", R"({"notes":[{"id":"x"}, {"id":"y"}]})"}}).dump());
    spaced.host->write_parts(parts("page-a", 0, {{"notes", pairs({{"y", "{}"}})}}), r.next());
    // The base equals the current revision, yet it is refused, because there are no parts to apply
    // the change to. The index is 1 since `r` already holds the answer from the first host.
    EXPECT_EQ(r.get(1), "error: stale_store_parts");
}

TEST(StoreHost, EverythingComesInPiecesCutBetweenNotes) {
    Host h(MarkerProtector::sealed(R"({"v":1,"notes":[{"id":"a"},{"id":"b"},{"id":"c"}],"z":2})"));
    const auto piece = [&](std::size_t index, std::size_t count) {
        Replies replies;
        h.host->read(0, replies.next(), StoreHost::Slice{index, count});
        return replies.get(0);
    };
    // Three notes in two pieces split into one and two. The first piece has the 16 units before
    // the notes and ends with size 0, as the closing text belongs to the last piece.
    EXPECT_EQ(piece(0, 2), Json({{"revision", 0},
                                 {"text", R"({"v":1,"notes":[{"id":"a"})"},
                                 {"split", {{"order", R"(["a"])"}, {"sizes", "16,10,0"}}},
                                 {"slice", {{"index", 0}, {"count", 2}}}})
                               .dump());
    // The comma between a and b is in neither piece, so whoever joins the pieces has to put it
    // back.
    EXPECT_EQ(piece(1, 2), Json({{"revision", 0},
                                 {"text", R"({"id":"b"},{"id":"c"}],"z":2})"},
                                 {"split", {{"order", R"(["b","c"])"}, {"sizes", "0,10,10,8"}}},
                                 {"slice", {{"index", 1}, {"count", 2}}}})
                               .dump());
    // More pieces than notes: some pieces hold none, and only the first holds the text before the notes.
    EXPECT_EQ(piece(0, 5), Json({{"revision", 0},
                                 {"text", R"({"v":1,"notes":[)"},
                                 {"split", {{"order", "[]"}, {"sizes", "16,0"}}},
                                 {"slice", {{"index", 0}, {"count", 5}}}})
                               .dump());
    // The cuts fit index * 3 / 5 rounded down: piece 1 runs from note 0 to note 1 and holds a,
    // while piece 2 runs from 1 to 1 and holds nothing.
    EXPECT_EQ(piece(1, 5), Json({{"revision", 0},
                                 {"text", R"({"id":"a"})"},
                                 {"split", {{"order", R"(["a"])"}, {"sizes", "0,10,0"}}},
                                 {"slice", {{"index", 1}, {"count", 5}}}})
                               .dump());
    // An empty piece is still a valid answer with its revision and its "split", not an error.
    EXPECT_EQ(piece(2, 5), Json({{"revision", 0},
                                 {"text", ""},
                                 {"split", {{"order", "[]"}, {"sizes", "0,0"}}},
                                 {"slice", {{"index", 2}, {"count", 5}}}})
                               .dump());
    // An index equal to the count, a count of zero, and 65, one above the limit.
    for (const auto& [index, count] : {std::pair<std::size_t, std::size_t>{2, 2}, {0, 0}, {0, 65}}) {
        EXPECT_EQ(piece(index, count),
                  "error: a slice needs `since` 0 and a piece from 0 to below a count from 1 to 64");
    }
    Replies replies;
    // The slice itself is valid here; it is the `since` of 3 that gets it refused, since pieces
    // exist only for a reader that holds nothing.
    h.host->read(3, replies.next(), StoreHost::Slice{0, 1});
    EXPECT_EQ(replies.get(0), "error: a slice needs `since` 0 and a piece from 0 to below a count from 1 to 64");

    // Held whole, the first piece is everything and the others nothing.
    Host whole(MarkerProtector::sealed("{}"));
    // "{}" has no notes to cut between. Piece 0 therefore carries the full text without "split" or
    // "slice", and piece 1 just the revision.
    whole.host->read(0, replies.next(), StoreHost::Slice{0, 2});
    whole.host->read(0, replies.next(), StoreHost::Slice{1, 2});
    EXPECT_EQ(replies.get(1), R"({"revision":0,"text":"{}"})");
    EXPECT_EQ(replies.get(2), R"({"revision":0})");
}

TEST(StoreHost, AStaleBaseIsRefusedUnlessEveryLaterRevisionIsTheWritersOwn) {
    Host h;
    ASSERT_EQ(h.read(), "null");
    Replies r;
    // Kept const and copied by parts(), which adds the writer to its own copy. The outer texts are
    // bare brackets, so revision 1 reads as "[1]".
    const Json full = {{"before", "["}, {"after", "]"}, {"order", {"a"}}, {"notes", pairs({{"a", "1"}})}};
    h.host->write_parts(parts("page-a", std::nullopt, full), r.next());
    ASSERT_EQ(r.get(0), R"({"revision":1})");
    // page-a goes on from revision 1 twice before hearing back: its own writes do not make it stale.
    h.host->write_parts(parts("page-a", 1, {{"notes", pairs({{"a", "2"}})}}), r.next());
    h.host->write_parts(parts("page-a", 1, {{"notes", pairs({{"a", "3"}})}}), r.next());
    EXPECT_EQ(r.get(1), R"({"revision":2})");
    // Sent with base 1 when revision 2 already existed. It passes because the one revision after
    // the base came from page-a too.
    EXPECT_EQ(r.get(2), R"({"revision":3})");
    // page-b holds revision 1 and missed page-a's writes.
    h.host->write_parts(parts("page-b", 1, {{"notes", pairs({{"a", "b"}})}}), r.next());
    // Revisions 2 and 3 lie after the base and belong to page-a, so page-b would overwrite changes
    // it has not seen. With base 3 the same change goes through.
    EXPECT_EQ(r.get(3), "error: stale_store_parts");
    h.host->write_parts(parts("page-b", 3, {{"notes", pairs({{"a", "b"}})}}), r.next());
    EXPECT_EQ(r.get(4), R"({"revision":4})");
    // Now page-a is behind page-b.
    h.host->write_parts(parts("page-a", 3, {{"notes", pairs({{"a", "a"}})}}), r.next());
    EXPECT_EQ(r.get(5), "error: stale_store_parts");
    // The refused "a" from page-a left no trace; the text is still the one page-b wrote.
    EXPECT_EQ(h.read(), Json("[b]").dump());
    // A whole text from any caller leaves no parts to build on.
    h.host->write_whole("[]", r.next());
    // A whole write answers null rather than a revision, but it counts all the same: it is
    // revision 5, the base used next.
    EXPECT_EQ(r.get(6), "null");
    h.host->write_parts(parts("page-b", 5, {{"notes", pairs({{"a", "b"}})}}), r.next());
    EXPECT_EQ(r.get(7), "error: stale_store_parts");
    // The reader is only one revision behind, but there are no parts to compare, so it gets the
    // complete text.
    EXPECT_EQ(h.read(4), R"({"revision":5,"text":"[]"})");
}

TEST(StoreHost, MalformedPartsAreRefusedWithAClearTextAndChangeNothing) {
    Host h;
    ASSERT_EQ(h.read(), "null");
    struct Case {
        Json parts;
        const char* error;
    };
    // Each case breaks one rule and the expected text names the field at fault. The last two have
    // no base and so count as whole documents: one lacks `order`, the other orders a note for
    // which no text was sent.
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
        // Every refused call still gets its answer, so `i` moves on with each case and the replies
        // stay in step with the table.
        EXPECT_EQ(r.get(i++), c.error) << c.parts.dump();
    }
    // The store is still empty and nothing was announced, so none of the refused messages took
    // effect even in part.
    EXPECT_EQ(h.read(), "null");
    std::lock_guard lock(h.announced_mutex);
    EXPECT_TRUE(h.announced.empty());
}

}  // namespace
}  // namespace korvanel::storage
