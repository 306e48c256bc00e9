// Data protection against a real Secret Service (gnome-keyring), a locked one, one that answers every
// call with an error, one that never answers, and none at all: every state ends with the store written
// and read back by a fresh protector (a restart), without a prompt. run-with-keyring.sh prepares the
// bus and the scratch home.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>

#include "platform/protect/key_source.hpp"
#include "platform/protect/protect.hpp"
#include "platform/protect/sealed_format.hpp"
#include "storage/app_data.hpp"
#include "storage/app_store.hpp"
#include "storage/store_host.hpp"

namespace korvanel::storage {
namespace {

// The tests' own description of the stored item, used to search the keyring from outside the
// protector. Its name and attributes must match those of the stored key, or stored_key_items finds
// nothing. The entry with a null name ends the attribute list.
const SecretSchema key_schema = {
    "org.korvanel.Desktop.DataKey",
    SECRET_SCHEMA_NONE,
    {
        {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
};

// XDG_DATA_HOME must be set before any test runs, because a path cannot be built from a null
// pointer.
std::filesystem::path app_folder() { return std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "KORVANEL"; }
std::filesystem::path store_path() { return app_folder() / "store.json"; }
std::filesystem::path key_file_path() { return app_folder() / "data-protection.key"; }

// Turns both cases into one string, so that a failed comparison prints the error text. A document
// comes back as a JSON string, hence in quotes: {} shows as "{}", whereas an empty result shows as
// a bare null.
std::string outcome(const Result<Json>& reply) { return reply ? reply->dump() : "error: " + reply.error(); }

std::optional<std::string> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Keeps a file that cannot be opened apart from an empty one.
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put_file(const std::filesystem::path& path, std::string_view bytes) {
    // The folder must exist already, since a file stream does not create it; tests that plant a
    // store before the first save make the folder themselves.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    // The mask removes the file-type bits and keeps the permissions along with setuid, setgid and
    // sticky. A missing file gives 0, so a comparison with 0600 also proves that the file exists.
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool starts_sealed(const std::filesystem::path& path) {
    const auto bytes = file_bytes(path);
    // The explicit length covers the six bytes of the literal. A plain JSON store begins with a
    // brace and so differs at the first byte.
    return bytes && bytes->starts_with(std::string_view("\xFF"
                                                        "KVDP\x01",
                                                        6));
}

// How many data keys of ours the keyring holds, as another client sees them.
int stored_key_items() {
    GError* error = nullptr;
    SecretService* service =
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        // No real count is negative, so a caller that compares with 1 fails here as well. The
        // function returns a value, which rules out the ASSERT macros and leaves ADD_FAILURE.
        return -1;
    }
    GHashTable* attributes = secret_attributes_build(&key_schema, "application", "korvanel-desktop", nullptr);
    // SECRET_SEARCH_ALL asks for all matches instead of the first, without which a second key
    // would go unnoticed. No unlock flag is given, so locked items are counted without a prompt.
    GList* items = secret_service_search_sync(service, &key_schema, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    if (error != nullptr) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return -1;
    }
    const int count = static_cast<int>(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
}

void lock_every_keyring() {
    GError* error = nullptr;
    // The collections have to be loaded with the service, otherwise secret_service_get_collections
    // returns null.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_NE(service, nullptr) << error->message;
    GList* collections = secret_service_get_collections(service);
    ASSERT_NE(collections, nullptr);
    const gint locked = secret_service_lock_sync(service, collections, nullptr, nullptr, &error);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);
    // Locking nothing counts as a failure, because the test that follows would then run against an
    // open keyring and prove nothing about a locked one.
    ASSERT_GT(locked, 0) << (error != nullptr ? error->message : "nothing was locked");
}

template <class Body>
double milliseconds(Body body) {
    // The steady clock is not moved by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

TEST(UnlockedKeyring, TheKeyLivesInTheKeyringAndTheStoreReadsBack) {
    // Needs a fresh home: with no store file yet, reading gives null rather than an error.
    EXPECT_EQ(outcome(read_app_store()), "null");
    Result<Json> written;
    const double first = milliseconds([&] { written = write_app_store("{\"theme\":\"light\"}"); });
    ASSERT_EQ(outcome(written), "null");
    EXPECT_EQ(stored_key_items(), 1);
    // The two places for the key exclude each other here: one item in the keyring and no key file.
    EXPECT_FALSE(std::filesystem::exists(key_file_path()));
    EXPECT_TRUE(starts_sealed(store_path()));
    EXPECT_EQ(mode_of(store_path()), 0600u);

    Result<Json> read;
    const double later_write = milliseconds([&] { written = write_app_store("{\"theme\":\"dark\"}"); });
    const double later_read = milliseconds([&] { read = read_app_store(); });
    EXPECT_EQ(outcome(written), "null");
    // The stored text comes back as a string and not as parsed JSON, so dump() escapes its inner
    // quotes.
    EXPECT_EQ(outcome(read), "\"{\\\"theme\\\":\\\"dark\\\"}\"");
    EXPECT_EQ(stored_key_items(), 1) << "the key is made once";
    std::cout << "small document with the Secret Service: first write " << first << " ms (makes the key), "
              << "later write " << later_write << " ms, read " << later_read << " ms\n";
}

// A save in a session whose keyring cannot hand out a key goes on with the key file, and a new process
// (a restart) reads it back.
void expect_saved_with_the_key_file(const std::string& document) {
    Result<Json> written;
    const double took = milliseconds([&] { written = write_app_store(document); });
    EXPECT_EQ(outcome(written), "null");
    // Checks that the key file exists and that only its owner can read or write it.
    EXPECT_EQ(mode_of(key_file_path()), 0600u);
    EXPECT_TRUE(starts_sealed(store_path()));
    // Wrapping the document in Json and dumping it gives the same quoted form that outcome() gives
    // for a string, whatever characters the document holds.
    EXPECT_EQ(outcome(read_app_store()), Json(document).dump()) << "read back by a fresh protector";
    std::cout << "write with the key file took " << took << " ms (no prompt)\n";
}

TEST(LockedKeyring, ALockedKeyringLeavesTheSaveToTheKeyFile) {
    // This first save puts a key in the keyring, so the lock afterwards hides a key that exists.
    // The next test covers a locked keyring that never held one.
    ASSERT_EQ(outcome(write_app_store("{\"saved\":\"before the lock\"}")), "null");
    EXPECT_FALSE(std::filesystem::exists(key_file_path()));
    lock_every_keyring();
    expect_saved_with_the_key_file("{\"saved\":\"after the lock\"}");
    // The search still finds the locked item, so 1 means the key was neither removed nor doubled.
    EXPECT_EQ(stored_key_items(), 1) << "the keyring's key stays where it is";
    EXPECT_FALSE(std::filesystem::exists(app_folder() / "store.json.tmp"));
}

TEST(LockedEmptyKeyring, ALockedKeyringWithoutAKeyLeavesTheSaveToTheKeyFile) {
    // Locks before anything has been saved, so there is no earlier key and no earlier store.
    lock_every_keyring();
    expect_saved_with_the_key_file("{}");
}

// Two runs on one home: sealed while the keyring is locked, read once it is unlocked again.
TEST(LockedThenUnlocked, FirstSealedInALockedSession) {
    // Leaves a key in the keyring before the lock, so that after this run the home has both a
    // keyring key and a key file. The next test needs that state.
    ASSERT_EQ(outcome(write_app_store("{\"sealed\":\"unlocked\"}")), "null");
    lock_every_keyring();
    expect_saved_with_the_key_file("{\"sealed\":\"locked\"}");
}

TEST(LockedThenUnlocked, ThenReadInAnUnlockedSession) {
    // The tests of this suite depend on their order and on a home kept between the two processes;
    // the assertion stops with a clear message when either is missing.
    ASSERT_TRUE(std::filesystem::exists(key_file_path())) << "run after FirstSealedInALockedSession on the same home";
    // With the keyring open again both keys are within reach, and the store must still open with
    // the one that sealed it.
    EXPECT_EQ(outcome(read_app_store()), Json(std::string("{\"sealed\":\"locked\"}")).dump());
    // The keyring's key is readable again; the key file stays in use, so both keep opening.
    ASSERT_EQ(outcome(write_app_store("{\"sealed\":\"unlocked again\"}")), "null");
    EXPECT_EQ(outcome(read_app_store()), Json(std::string("{\"sealed\":\"unlocked again\"}")).dump());
}

// The host as the program runs it, one per run, on the scratch home's app folder with the real protector.
class HostRun {
public:
    HostRun() {
        StoreHost::Options options;
        // Both options are callables that the host is given in place of a ready folder and
        // protector.
        options.folder = [] { return app_data_dir(); };
        options.protector = [](const std::filesystem::path& folder) { return protect::make_data_protector(folder); };
        m_host = std::make_unique<StoreHost>(std::move(options));
    }

    Result<Json> read_for_import() {
        // The reference captures are sound because wait() makes the call before it returns.
        return wait([&](StoreHost::Answer answer) { m_host->read(0, std::move(answer), std::nullopt, true); });
    }
    Result<Json> write(std::string text) {
        return wait([&](StoreHost::Answer answer) { m_host->write_whole(std::move(text), std::move(answer)); });
    }
    Result<Json> write_parts(const Json& parts) {
        return wait([&](StoreHost::Answer answer) { m_host->write_parts(parts, std::move(answer)); });
    }

private:
    template <class Call>
    static Result<Json> wait(Call call) {
        // The promise is shared with the callback, so an answer that arrives after the time limit
        // still finds a live promise although wait() has returned.
        auto promise = std::make_shared<std::promise<Result<Json>>>();
        auto future = promise->get_future();
        call([promise](Result<Json> result) { promise->set_value(std::move(result)); });
        // A host that never answers becomes an ordinary error after 30 seconds, which the tests
        // compare like any other outcome instead of hanging.
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return fail("no answer");
        return future.get();
    }

    // The host lives exactly as long as the HostRun, so the end of a scope stands for the end of
    // the program.
    std::unique_ptr<StoreHost> m_host;
};

std::vector<std::string> kept_files(std::string_view prefix) {
    std::vector<std::string> names;
    // The order of a directory listing is unspecified, so callers may rely on the count, or on a
    // name only when there is just one.
    for (const auto& entry : std::filesystem::directory_iterator(app_folder())) {
        if (entry.path().filename().string().starts_with(prefix)) names.push_back(entry.path().filename().string());
    }
    return names;
}

// Three runs on one home: the store sealed with the keyring unlocked, a run with it locked that saves (the page
// began afresh), a run with it unlocked again that is offered both documents.
const std::string sealed_unlocked = R"({"notes":[{"id":"written-before-the-lock"}],"saveCounter":40})";
// The ids and counters differ between the two documents, so a comparison shows which one came
// back. The newer document has the lower counter, 2 against 40, because the page started afresh.
const std::string saved_while_locked = R"({"notes":[{"id":"written-while-locked"}],"saveCounter":2})";

TEST(UnopenedStoreComesBack, FirstSealedWithTheKeyringUnlocked) {
    HostRun run;
    // A null text means that there is no store yet; the three runs must start on an empty home.
    EXPECT_EQ(outcome(run.read_for_import()), R"({"revision":0,"text":null})");
    EXPECT_EQ(outcome(run.write(sealed_unlocked)), "null");
    EXPECT_FALSE(std::filesystem::exists(key_file_path())) << "sealed with the keyring's key";
}

TEST(UnopenedStoreComesBack, ThenStartedWithTheKeyringLockedAndSaved) {
    // The lock comes before the host is built, so the host never sees the keyring open in this
    // run.
    lock_every_keyring();
    HostRun run;
    // The sealed form starts with 0xFF, a byte that cannot occur in UTF-8. A store that does not
    // open is therefore reported as invalid text at index 0.
    EXPECT_EQ(outcome(run.read_for_import()), "error: invalid utf-8 sequence of 1 bytes from index 0")
        << "the page begins afresh";
    EXPECT_EQ(outcome(run.write(saved_while_locked)), "null");
    const auto kept = kept_files("store.unopened-");
    ASSERT_EQ(kept.size(), 1u) << "the store that did not open is kept aside, not written over";
    EXPECT_EQ(mode_of(app_folder() / kept[0]), 0600u);
    EXPECT_EQ(outcome(read_app_store()), Json(saved_while_locked).dump()) << "sealed with the key file";
}

TEST(UnopenedStoreComesBack, ThenStartedUnlockedAgainWithBothDocumentsOffered) {
    // Without the copy left by the run before, the indexing further down would have nothing to
    // look at.
    ASSERT_EQ(kept_files("store.unopened-").size(), 1u) << "run after the two runs before on the same home";
    {
        HostRun run;
        auto offered = run.read_for_import();
        ASSERT_TRUE(offered) << offered.error();
        // The document saved last is the main text, and the older one comes beside it. An entry of
        // "kept" is a pair of file name and text, so [0][1] is the text and [0][0] the name.
        EXPECT_EQ(offered->at("text"), saved_while_locked);
        ASSERT_EQ(offered->at("kept").size(), 1u);
        EXPECT_EQ(offered->at("kept")[0][1], sealed_unlocked);
        const std::string name = offered->at("kept")[0][0];

        // The page writes the notes of both and names the copy it took them from.
        const Json merged = {
            {"writer", "page"},
            {"before", R"({"notes":[)"},
            {"after", "]}"},
            {"order", {"written-before-the-lock", "written-while-locked"}},
            {"notes", Json::array({Json::array({"written-before-the-lock", R"({"id":"written-before-the-lock"})"}),
                                   Json::array({"written-while-locked", R"({"id":"written-while-locked"})"})})},
            {"kept", Json::array({name})}};
        // Naming the copy in "kept" settles it: the save must rename it from store.unopened- to
        // store.recovered-, which the two counts below confirm.
        EXPECT_EQ(outcome(run.write_parts(merged)), R"({"revision":1})");
        EXPECT_TRUE(kept_files("store.unopened-").empty());
        EXPECT_EQ(kept_files("store.recovered-").size(), 1u);
    }
    // The first host is gone by now, closed by the end of its block. A new run must not offer the
    // recovered copy again.
    HostRun later;
    auto again = later.read_for_import();
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(again->contains("kept"));
    // The written text is "before", the notes in the sequence given by "order" with a comma
    // between them, then "after". The saveCounter of both sources is gone because the merged parts
    // carry none.
    EXPECT_EQ(
        outcome(read_app_store()),
        Json(std::string(R"({"notes":[{"id":"written-before-the-lock"},{"id":"written-while-locked"}]})")).dump());
}

// Owns the Secret Service's bus name and answers every method call with a D-Bus error.
class FailingSecretService {
public:
    // With errors a caller gets its refusal at once; with silent it waits until its own time-out
    // ends the call.
    enum class Mode { errors, silent };

    explicit FailingSecretService(Mode mode = Mode::errors) {
        GError* error = nullptr;
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // A private connection, not the shared one from g_bus_get, so the destructor may close it
        // without cutting off other users of the bus in this process.
        m_connection =
            g_dbus_connection_new_for_address_sync(address,
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &error);
        if (m_connection == nullptr) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        // The filter goes in before the name is requested; otherwise a call arriving between the
        // two steps would miss it.
        g_dbus_connection_add_filter(m_connection, mode == Mode::errors ? refuse : swallow, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (reply == nullptr) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        // 1 means primary owner. With any other reply the calls would go to a different service
        // and the test would not exercise the fake.
        EXPECT_EQ(result, 1u) << "the fake did not become the owner of the name";
    }
    // The object owns one reference to the connection and closes it, so a copy would close and
    // release it twice.
    FailingSecretService(const FailingSecretService&) = delete;
    FailingSecretService& operator=(const FailingSecretService&) = delete;
    ~FailingSecretService() {
        // The pointer is still null when the connection could not be opened. Closing the
        // connection also makes the bus release the name, which leaves it free for the next fake.
        if (m_connection != nullptr) {
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
    }

private:
    static GDBusMessage* refuse(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer) {
        // A filter sees the traffic of both directions. Outgoing messages, replies and signals
        // must pass, among them the bus's own reply to RequestName, on which the constructor
        // waits.
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
        GDBusMessage* reply =
            g_dbus_message_new_method_error_literal(message, "org.freedesktop.DBus.Error.Failed", "out of order");
        g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(reply);
        // GDBus hands the message over to the filter: returning it passes it on, while returning
        // null drops it and leaves the filter to release it.
        g_object_unref(message);
        return nullptr;
    }

    // Never answers: a hung service.
    static GDBusMessage* swallow(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
        // The same test as in refuse(): only incoming calls vanish, so the constructor still gets
        // its answer from the bus.
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
        g_object_unref(message);
        return nullptr;
    }

    GDBusConnection* m_connection = nullptr;
};

TEST(FailingSecretService, AServiceThatAnswersWithErrorsLeavesTheSaveToTheKeyFile) {
    FailingSecretService service;
    // Nothing has been saved in this home, so the folder has to be made before the store is
    // planted.
    std::filesystem::create_directories(app_folder());
    put_file(store_path(), "{\"old\":true}");
    EXPECT_EQ(outcome(read_app_store()), "\"{\\\"old\\\":true}\"") << "the plain form needs no key";
    expect_saved_with_the_key_file("{\"new\":true}");
}

TEST(FailingSecretService, AKeyFileFromAnEarlierSessionStillOpensTheStore) {
    FailingSecretService service;
    std::filesystem::create_directories(app_folder());
    auto fresh = protect::SecretKey::generate();
    ASSERT_TRUE(fresh);
    // store() takes the new key over and returns the one to use from then on, so the document is
    // sealed with the returned key.
    auto key = protect::make_key_file_source(key_file_path())->store(std::move(*fresh));
    ASSERT_TRUE(key);
    const std::string document = "{\"sealed\":\"without a keyring\"}";
    auto sealed =
        protect::seal(*key, std::span(reinterpret_cast<const std::uint8_t*>(document.data()), document.size()));
    ASSERT_TRUE(sealed);
    // The store is written by hand, as if an earlier session had left it, so the read below
    // depends on the key file alone.
    put_file(store_path(), std::string(sealed->begin(), sealed->end()));

    EXPECT_EQ(outcome(read_app_store()), Json(document).dump());
    expect_saved_with_the_key_file("{}");
    // The save just before must reuse the file's key: a newly made one would change these bytes
    // and leave anything sealed earlier unreadable.
    EXPECT_EQ(file_bytes(key_file_path()), std::string(key->bytes().begin(), key->bytes().end()))
        << "the earlier key file stays the key";
}

TEST(HungSecretService, AServiceThatNeverAnswersLeavesTheSaveToTheKeyFileSoon) {
    FailingSecretService service(FailingSecretService::Mode::silent);
    // Starts after the fake is in place, so the time covers only the write and the read back.
    const auto start = std::chrono::steady_clock::now();
    expect_saved_with_the_key_file("{\"n\":1}");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 20.0) << "bounded by the bus time-outs, not D-Bus's default per call";
    std::cout << "write and read with a silent Secret Service took " << seconds << " s\n";
}

TEST(HungSecretService, AStoreAndTheCopiesKeptBesideItWaitForTheServiceOnce) {
    FailingSecretService service(FailingSecretService::Mode::silent);
    std::filesystem::create_directories(app_folder());
    // Sealed under a key that is not at hand: each one would ask the Secret Service again.
    auto elsewhere = protect::SecretKey::generate();
    ASSERT_TRUE(elsewhere);
    const std::string document = "{}";
    auto sealed =
        protect::seal(*elsewhere, std::span(reinterpret_cast<const std::uint8_t*>(document.data()), document.size()));
    ASSERT_TRUE(sealed);
    const std::string bytes(sealed->begin(), sealed->end());
    // The store and its three copies hold the same sealed bytes, giving four files that no key in
    // this home opens.
    put_file(store_path(), bytes);
    for (const char* name : {"store.unopened-2026-12-01T00-00-00Z.json", "store.unopened-2026-12-02T00-00-00Z.json",
                             "store.unopened-2026-12-03T00-00-00Z.json"}) {
        put_file(app_folder() / name, bytes);
    }
    // Taken before the host is built, so whatever it does at construction counts towards the wait.
    const auto start = std::chrono::steady_clock::now();
    HostRun run;
    // The time is only printed, but a limit still holds: after 30 seconds HostRun::wait gives "no
    // answer" and this comparison fails.
    EXPECT_EQ(outcome(run.read_for_import()), "error: invalid utf-8 sequence of 1 bytes from index 0");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "start with a silent Secret Service, a store and three kept copies that do not open: " << seconds
              << " s until the first read is answered\n";
}

TEST(KeyringWithoutDefault, AStartableServiceWithNoKeyringLeavesTheSaveToTheKeyFile) {
    // Nothing owns the name, but the bus can start gnome-keyring-daemon, which then has no keyring.
    expect_saved_with_the_key_file("{}");
}

TEST(NoSecretService, TheKeyGoesToAPrivateKeyFile) {
    ASSERT_EQ(outcome(write_app_store("{\"n\":1}")), "null");
    EXPECT_EQ(mode_of(key_file_path()), 0600u);
    // The file is the bare key of 32 bytes, without a header or text encoding.
    EXPECT_EQ(std::filesystem::file_size(key_file_path()), 32u);
    EXPECT_TRUE(starts_sealed(store_path()));
    // Kept from the first save, so that the second one can be shown to leave the key file
    // unchanged.
    const auto key = file_bytes(key_file_path());

    ASSERT_EQ(outcome(write_app_store("{\"n\":2}")), "null");
    EXPECT_EQ(file_bytes(key_file_path()), key) << "the key file is made once";
    EXPECT_EQ(outcome(read_app_store()), "\"{\\\"n\\\":2}\"");
}

}  // namespace
}  // namespace korvanel::storage
