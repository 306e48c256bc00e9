// read_app_store and write_app_store over a folder of the test's own, with a stand-in or the real sealing.
#include "storage/app_store.hpp"

#include <gtest/gtest.h>

#include "platform/protect/fake_key_source.hpp"
#include "platform/protect/sealed_format.hpp"
#include "platform/protect/sealing_protector.hpp"
#include "storage/storage_fixtures.hpp"

namespace korvanel::storage {
namespace {

using testing::file_text;
using testing::MarkerProtector;
using testing::mode_of;
using testing::put_file;
using testing::TempFolder;

// The "error: " prefix keeps a failure apart from a successful reply whose text reads the same. A
// missing store shows as null without quotes, an empty one as a quoted empty string.
std::string outcome(const Result<Json>& reply) { return reply ? reply->dump() : "error: " + reply.error(); }

TEST(ReadAppStore, AnswersTheTextOrNullOrTheUtf8Error) {
    struct Case {
        const char* name;
        std::optional<std::string> store;      // nothing: no "store.json"
        std::optional<std::string> temporary;  // a leftover "store.json.tmp"
        enum { opens, fails, opens_into_garbage } unprotect;
        std::string expected;
    };
    // The expected replies use Json(document).dump(), a JSON string holding this text, so the
    // store's content is handed back as text and not as a parsed object. The accented letters
    // check that multi-byte characters survive.
    const std::string document = "{\"version\":2,\"theme\":\"light\",\"notes\":[{\"title\":\"\xC3\xA9t\xC3\xA9\"}]}";
    // When unprotecting gives no usable text, the file's raw bytes are judged as UTF-8, which lets
    // plain stores still be read. That explains the error positions: 0xA7 cannot start a
    // character, so the fault is at index 0. In the cut text, the six bytes {"t":" come first and
    // the three-byte character starting with 0xE2 has only two bytes left, so the sequence is
    // incomplete from index 6.
    const Case cases[] = {
        {"no store file", std::nullopt, std::nullopt, Case::opens, "null"},
        {"an empty store file", "", std::nullopt, Case::opens, "\"\""},
        {"the protected form", MarkerProtector::sealed(document), std::nullopt, Case::opens, Json(document).dump()},
        {"the plain form", document, std::nullopt, Case::opens, Json(document).dump()},
        {"the plain form when unprotect yields non-UTF-8", document, std::nullopt, Case::opens_into_garbage,
         Json(document).dump()},
        {"bytes sealed for someone else", "\xA7\x13\x90\x01protected elsewhere", std::nullopt, Case::opens,
         "error: invalid utf-8 sequence of 1 bytes from index 0"},
        {"a sealed file whose key is gone", MarkerProtector::sealed(document), std::nullopt, Case::fails,
         "error: invalid utf-8 sequence of 1 bytes from index 0"},
        {"plain text cut inside a character", "{\"t\":\"\xE2\x82", std::nullopt, Case::opens,
         "error: incomplete utf-8 byte sequence from index 6"},
        {"a leftover temporary file only", std::nullopt, MarkerProtector::sealed("{\"new\":1}"), Case::opens, "null"},
        {"a leftover temporary file beside the store", document, MarkerProtector::sealed("{\"new\":1}"), Case::opens,
         Json(document).dump()},
    };
    for (const auto& c : cases) {
        // A fresh folder and protector for each case keep files and failure flags from leaking
        // into the next one.
        TempFolder folder;
        if (c.store) put_file(folder.path() / "store.json", *c.store);
        if (c.temporary) put_file(folder.path() / "store.json.tmp", *c.temporary);
        MarkerProtector protector;
        protector.fail_unprotect = c.unprotect == Case::fails;
        protector.open_into_garbage = c.unprotect == Case::opens_into_garbage;
        EXPECT_EQ(outcome(read_app_store(folder.path(), protector)), c.expected) << c.name;
    }
}

TEST(ReadAppStore, AStoreThatCannotBeReadIsAFileSystemError) {
    TempFolder folder;
    // On Linux a folder can be opened for reading, but reading from it gives EISDIR (21). Only an
    // absent store may answer null; other failures must reach the caller.
    std::filesystem::create_directory(folder.path() / "store.json");
    MarkerProtector protector;
    EXPECT_EQ(outcome(read_app_store(folder.path(), protector)), "error: Is a directory (os error 21)");
}

TEST(WriteAppStore, ReplacesTheStoreWithTheProtectedFormAndLeavesNoTemporaryFile) {
    struct Case {
        const char* name;
        std::optional<std::string> store;
        std::optional<std::string> temporary;
    };
    const Case cases[] = {
        {"first write", std::nullopt, std::nullopt},
        {"over the plain form", "{\"old\":true}", std::nullopt},
        {"over an older protected form", MarkerProtector::sealed("{\"old\":true}"), std::nullopt},
        {"over a leftover temporary file", MarkerProtector::sealed("{\"old\":true}"), "partial garbage"},
    };
    const std::string document = "{\"version\":2,\"notes\":[]}";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (c.store) put_file(folder.path() / "store.json", *c.store);
        if (c.temporary) {
            put_file(folder.path() / "store.json.tmp", *c.temporary);
            // The leftover is made readable by others on purpose. The finished store must still be
            // 0600, so a write must not pass on the mode of an old temporary file.
            std::filesystem::permissions(folder.path() / "store.json.tmp", std::filesystem::perms(0644));
        }
        MarkerProtector protector;
        EXPECT_EQ(outcome(write_app_store(folder.path(), protector, document)), "null");
        // Compares the exact bytes, so neither the old content nor the leftover's "partial
        // garbage" may remain in the store.
        EXPECT_EQ(file_text(folder.path() / "store.json"), MarkerProtector::sealed(document));
        EXPECT_EQ(mode_of(folder.path() / "store.json"), 0600u);
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "store.json.tmp"));
        // Reading back through the same protector shows that what was written is what the reader
        // accepts.
        EXPECT_EQ(outcome(read_app_store(folder.path(), protector)), Json(document).dump());
    }
}

TEST(WriteAppStore, AFailedWriteLeavesTheStoreAsItWas) {
    // Kept as bytes so that the store can be compared unchanged after the failed write.
    const std::string old_store = MarkerProtector::sealed("{\"old\":true}");
    {
        SCOPED_TRACE("the protector fails");
        TempFolder folder;
        put_file(folder.path() / "store.json", old_store);
        MarkerProtector protector;
        // Protecting fails before there is anything to store, so the old file must stay byte for
        // byte and no temporary file may appear.
        protector.fail_protect = true;
        EXPECT_EQ(outcome(write_app_store(folder.path(), protector, "{}")), "error: could not protect app store");
        EXPECT_EQ(file_text(folder.path() / "store.json"), old_store);
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "store.json.tmp"));
    }
    {
        SCOPED_TRACE("the store's name is taken by a folder");
        TempFolder folder;
        // A file cannot replace a folder, so the write fails with EISDIR. The entry inside shows
        // that the folder was not emptied or removed to make room, and the temporary file must be
        // gone after this failure as well.
        std::filesystem::create_directories(folder.path() / "store.json" / "inside");
        MarkerProtector protector;
        EXPECT_EQ(outcome(write_app_store(folder.path(), protector, "{}")), "error: Is a directory (os error 21)");
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "store.json" / "inside"));
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "store.json.tmp"));
    }
    {
        SCOPED_TRACE("the folder is gone");
        TempFolder folder;
        MarkerProtector protector;
        // With an explicit folder, the write does not create it: a missing one is reported as
        // ENOENT (2).
        EXPECT_EQ(outcome(write_app_store(folder.path() / "missing", protector, "{}")),
                  "error: No such file or directory (os error 2)");
    }
}

TEST(WriteAppStore, RealSealingKeepsTheTextOutOfTheFileAndReadsItBack) {
    TempFolder folder;
    auto service = std::make_shared<protect::testing::FakeKeyState>();
    auto file = std::make_shared<protect::testing::FakeKeyState>();
    // Only the first key source's state is changed; the second keeps its defaults. Writing and
    // reading must both work with this pair.
    service->runs = false;
    protect::SealingProtector protector(std::make_unique<protect::testing::FakeKeySource>(service),
                                        std::make_unique<protect::testing::FakeKeySource>(file));
    const std::string document = "{\"auth\":{\"accessToken\":\"secret-token-1234\"}}";

    ASSERT_EQ(outcome(write_app_store(folder.path(), protector, document)), "null");
    const auto stored = file_text(folder.path() / "store.json");
    // The text is optional, so its presence is asserted before the checks below dereference it.
    ASSERT_TRUE(stored);
    // The sealed body is exactly as long as the text, with no padding: 44 bytes of document after
    // the header.
    EXPECT_EQ(stored->size(), protect::sealed_header_size + document.size());
    // The length 6 covers the byte 0xFF, the four letters and the byte 0x01. 0xFF never occurs in
    // valid UTF-8, so a sealed file cannot pass for the plain form.
    EXPECT_EQ(stored->substr(0, 6), std::string("\xFF"
                                                "KVDP\x01",
                                                6));
    // Searches for part of the token, so even a partly readable value would be noticed.
    EXPECT_EQ(stored->find("secret-token"), std::string::npos);
    EXPECT_EQ(outcome(read_app_store(folder.path(), protector)), Json(document).dump());
}

TEST(AppStoreCommands, UseTheUsersDataFolderAndFailWithoutOne) {
    TempFolder home;
    {
        // Without either variable there is no folder to resolve, and both commands must answer
        // with the lookup's error, not with null.
        testing::EnvironmentOverride environment({{"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}});
        EXPECT_EQ(outcome(read_app_store()), "error: environment variable not found");
        EXPECT_EQ(outcome(write_app_store("{}")), "error: environment variable not found");
    }
    {
        // No session bus here, so the key goes to the key file beside the store.
        testing::EnvironmentOverride environment({{"XDG_DATA_HOME", std::nullopt},
                                                  {"HOME", home.path().string()},
                                                  {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
        // Nothing has been written under this home yet, and that counts as an absent store, not as
        // a failure.
        EXPECT_EQ(outcome(read_app_store()), "null");
        ASSERT_EQ(outcome(write_app_store("{\"a\":1}")), "null");
        // The reply is a JSON string, so the inner quotes come back escaped.
        EXPECT_EQ(outcome(read_app_store()), "\"{\\\"a\\\":1}\"");
        // XDG_DATA_HOME is unset, so the folder is derived from HOME.
        const auto folder = home.path() / ".local/share/KORVANEL";
        EXPECT_EQ(mode_of(folder), 0700u);
        EXPECT_EQ(mode_of(folder / "store.json"), 0600u);
        // The key file lies in the same folder as the store it opens, so it must be just as
        // private.
        EXPECT_EQ(mode_of(folder / "data-protection.key"), 0600u);
    }
}

}  // namespace
}  // namespace korvanel::storage
