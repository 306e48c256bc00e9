// The blob commands: addressing rules, the order of their checks, the files they leave and the reply.
#include "storage/blob_cache.hpp"

#include <gtest/gtest.h>

#include "storage/storage_fixtures.hpp"

namespace korvanel::storage {
namespace {

using testing::file_text;
using testing::mode_of;
using testing::put_file;
using testing::TempFolder;

// Flattens a reply into one string, so that a single comparison covers success and failure. A
// success becomes its compact JSON, which makes an empty success read "null", and a failure
// becomes "error: " and its message.
std::string outcome(const Result<Json>& reply) { return reply ? reply->dump() : "error: " + reply.error(); }

// The zero and the 255 matter: the sample breaks off early if handled as a C string and is not
// valid UTF-8, so a step that treats blobs as text would show.
const std::vector<std::uint8_t> png_bytes = {0x89, 'P', 'N', 'G', 0, 255};

TEST(BlobCache, SavesReadsBackAndDeletesABlobOfEachKind) {
    for (const char* kind : {"file", "image-full", "image-thumb"}) {
        SCOPED_TRACE(kind);
        TempFolder app;
        // A blob lies at blobs/kind/id. This id has digits, letters of both cases, a hyphen and an
        // underscore, and all of them must pass.
        const auto blob = app.path() / "blobs" / kind / "0f8e-AB_9";
        EXPECT_EQ(outcome(save_local_blob(app.path(), kind, "0f8e-AB_9", "image/png", png_bytes)), "null");
        // The length is given because the literal holds a zero byte; without it the string would
        // end after four characters.
        EXPECT_EQ(file_text(blob), std::string("\x89PNG\0\xFF", 6));
        EXPECT_EQ(file_text(blob.string() + ".mime"), "image/png");
        EXPECT_EQ(mode_of(blob), 0600u);
        EXPECT_EQ(mode_of(blob.string() + ".mime"), 0600u);
        EXPECT_EQ(mode_of(app.path() / "blobs"), 0700u);
        EXPECT_EQ(mode_of(app.path() / "blobs" / kind), 0700u);
        // Two entries are the blob and its .mime file, so the save left no temporary file beside
        // them.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(blob.parent_path()), {}), 2);

        // The bytes come back as a JSON array of numbers: 0x89 is 137, 'P' is 80 and the zero
        // keeps its place.
        EXPECT_EQ(outcome(read_local_blob(app.path(), kind, "0f8e-AB_9")),
                  "{\"content_type\":\"image/png\",\"bytes\":[137,80,78,71,0,255]}");

        EXPECT_EQ(outcome(delete_local_blob(app.path(), kind, "0f8e-AB_9")), "null");
        EXPECT_FALSE(std::filesystem::exists(blob));
        EXPECT_FALSE(std::filesystem::exists(blob.string() + ".mime"));
        // Reading a blob that is not there is a success with null, so callers can tell it from an
        // error.
        EXPECT_EQ(outcome(read_local_blob(app.path(), kind, "0f8e-AB_9")), "null");
    }
}

// Kinds must match exactly, with no folding of case or trimming of blanks. Identifiers may not
// hold dots, separators, blanks, zero bytes or letters outside ASCII, which keeps the path within
// the folder of its kind.
TEST(BlobCache, RefusesKindsAndIdentifiersOutsideTheRulesBeforeTouchingTheDisk) {
    struct Case {
        std::string kind;
        // A std::string, since one case has a zero byte inside: as a C string "a\0b" would shrink
        // to "a", which is a valid id.
        std::string id;
        const char* expected;
    };
    // The case "../file" with ".." breaks both rules and expects the message about the kind, which
    // fixes the order: kind first, then id.
    const Case cases[] = {
        {"File", "a", "error: unsupported local blob kind"},
        {"IMAGE-FULL", "a", "error: unsupported local blob kind"},
        {"image", "a", "error: unsupported local blob kind"},
        {"image-", "a", "error: unsupported local blob kind"},
        {"image-thumbs", "a", "error: unsupported local blob kind"},
        {"file ", "a", "error: unsupported local blob kind"},
        {"", "a", "error: unsupported local blob kind"},
        {"../file", "..", "error: unsupported local blob kind"},
        {"file", "..", "error: invalid local blob id"},
        {"file", ".", "error: invalid local blob id"},
        {"file", "a.b", "error: invalid local blob id"},
        {"file", "a/b", "error: invalid local blob id"},
        {"file", "a\\b", "error: invalid local blob id"},
        {"file", "\xC3\xA9", "error: invalid local blob id"},
        {"file", "a b", "error: invalid local blob id"},
        {"file", std::string("a\0b", 3), "error: invalid local blob id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind + " / " + c.id);
        TempFolder app;
        EXPECT_EQ(outcome(save_local_blob(app.path(), c.kind, c.id, "text/plain", {1})), c.expected);
        EXPECT_EQ(outcome(read_local_blob(app.path(), c.kind, c.id)), c.expected);
        EXPECT_EQ(outcome(delete_local_blob(app.path(), c.kind, c.id)), c.expected);
        // Not even the folder may appear, so the refusal has to come before the save creates any
        // directories.
        EXPECT_FALSE(std::filesystem::exists(app.path() / "blobs"));
    }
}

TEST(BlobCache, AnEmptyBlobIsRefusedFirst) {
    // Three of the four pairs also break a rule on kind or id, yet all expect "empty blob": the
    // check for content comes before the other two.
    for (const auto& [kind, id] : {std::pair{"file", "a"}, {"Image-Full", "a"}, {"file", "a/b"}, {"nope", ".."}}) {
        TempFolder app;
        EXPECT_EQ(outcome(save_local_blob(app.path(), kind, id, "text/plain", {})), "error: empty blob") << kind;
        EXPECT_FALSE(std::filesystem::exists(app.path() / "blobs"));
    }
}

// An empty id has no forbidden character and passes the check, but the path built from it is the
// folder of the kind itself. The save runs first and leaves that folder behind, so the read and
// the delete meet a directory.
TEST(BlobCache, TheEmptyIdentifierNamesTheKindsFolderAndFailsOnIt) {
    TempFolder app;
    EXPECT_EQ(outcome(save_local_blob(app.path(), "file", "", "text/plain", {1})),
              "error: Is a directory (os error 21)");
    EXPECT_EQ(outcome(read_local_blob(app.path(), "file", "")), "error: Is a directory (os error 21)");
    EXPECT_EQ(outcome(delete_local_blob(app.path(), "file", "")), "error: Is a directory (os error 21)");
    // The failed save must clean up after itself: neither a temporary file nor a media type may
    // stay in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(app.path() / "blobs" / "file"));
}

TEST(BlobCache, TheMediaTypeFileDecidesTheContentType) {
    struct Case {
        const char* name;
        // No value means that the file is absent, which differs from an empty file: absent falls
        // back to application/octet-stream, empty stays an empty type.
        std::optional<std::string> media_type_file;
        const char* expected;
    };
    const Case cases[] = {
        {"as saved", "application/pdf", "application/pdf"},
        {"kept exactly, blanks and all", " text/plain; charset=utf-8 \n", " text/plain; charset=utf-8 \n"},
        {"empty", "", ""},
        {"missing", std::nullopt, "application/octet-stream"},
        {"not UTF-8", "image/\xFF", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        TempFolder app;
        // The placeholder type matches none of the expected values, so a reply that ignored the
        // file put in place below would fail the comparison.
        ASSERT_TRUE(save_local_blob(app.path(), "file", "doc", "placeholder", {7}));
        const auto media_type = app.path() / "blobs/file/doc.mime";
        std::filesystem::remove(media_type);
        if (c.media_type_file) put_file(media_type, *c.media_type_file);
        auto reply = read_local_blob(app.path(), "file", "doc");
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ((*reply)["content_type"], c.expected) << c.name;
    }
    TempFolder app;
    // The same rule through the save itself: an empty type is stored as such and does not turn
    // into the fallback.
    ASSERT_TRUE(save_local_blob(app.path(), "file", "doc", "", {7}));
    EXPECT_EQ(outcome(read_local_blob(app.path(), "file", "doc")), "{\"content_type\":\"\",\"bytes\":[7]}");
}

TEST(BlobCache, SavingAgainReplacesBothFilesAndDeletingIsAtEase) {
    TempFolder app;
    // Four bytes first and one byte later, so that remains of the longer blob would show in the
    // reply.
    ASSERT_TRUE(save_local_blob(app.path(), "image-thumb", "x", "image/png", {1, 2, 3, 4}));
    // The leftover has the blob's name with .tmp added; the next save must neither fail on it nor
    // leave it there.
    put_file(app.path() / "blobs/image-thumb/x.tmp", "a leftover of a crash");
    ASSERT_TRUE(save_local_blob(app.path(), "image-thumb", "x", "image/webp", {9}));
    EXPECT_EQ(outcome(read_local_blob(app.path(), "image-thumb", "x")),
              "{\"content_type\":\"image/webp\",\"bytes\":[9]}");
    EXPECT_FALSE(std::filesystem::exists(app.path() / "blobs/image-thumb/x.tmp"));

    // Deleting is idempotent: a blob that was never saved gives the same null as one that was
    // removed.
    EXPECT_EQ(outcome(delete_local_blob(app.path(), "image-thumb", "never-saved")), "null");

    // A media-type file without its blob is removed too.
    put_file(app.path() / "blobs/image-thumb/orphan.mime", "image/png");
    EXPECT_EQ(outcome(delete_local_blob(app.path(), "image-thumb", "orphan")), "null");
    EXPECT_FALSE(std::filesystem::exists(app.path() / "blobs/image-thumb/orphan.mime"));
}

TEST(BlobCommands, CheckTheirArgumentsBeforeTheEnvironment) {
    // With both variables unset the data folder cannot be found, so a call that still reports an
    // argument error must have checked its arguments first.
    testing::EnvironmentOverride environment({{"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}});
    EXPECT_EQ(outcome(save_local_blob("nope", "..", "t", {})), "error: empty blob");
    EXPECT_EQ(outcome(save_local_blob("nope", "a", "t", {1})), "error: unsupported local blob kind");
    EXPECT_EQ(outcome(read_local_blob("file", "a/b")), "error: invalid local blob id");
    EXPECT_EQ(outcome(delete_local_blob("Image-thumb", "a")), "error: unsupported local blob kind");
    // Only valid arguments get as far as the folder lookup, and the three commands then fail with
    // the same message.
    EXPECT_EQ(outcome(save_local_blob("file", "a", "t", {1})), "error: environment variable not found");
    EXPECT_EQ(outcome(read_local_blob("file", "a")), "error: environment variable not found");
    EXPECT_EQ(outcome(delete_local_blob("file", "a")), "error: environment variable not found");
}

TEST(BlobCommands, KeepBlobsInTheAppDataFolder) {
    TempFolder data;
    // Declared after the folder, so it is destroyed first: the old environment is back before the
    // folder is removed.
    testing::EnvironmentOverride environment({{"XDG_DATA_HOME", data.path().string()}});
    ASSERT_EQ(outcome(save_local_blob("image-full", "img-1", "image/jpeg", {0xFF, 0xD8})), "null");
    EXPECT_TRUE(std::filesystem::exists(data.path() / "KORVANEL/blobs/image-full/img-1"));
    EXPECT_EQ(outcome(read_local_blob("image-full", "img-1")), "{\"content_type\":\"image/jpeg\",\"bytes\":[255,216]}");
    EXPECT_EQ(outcome(delete_local_blob("image-full", "img-1")), "null");
}

}  // namespace
}  // namespace korvanel::storage
