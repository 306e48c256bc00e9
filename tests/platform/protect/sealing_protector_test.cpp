// Which key the protector seals and opens with, and that a failing Secret Service never leads to a new key.
#include "platform/protect/sealing_protector.hpp"

#include <gtest/gtest.h>

#include "platform/protect/fake_key_source.hpp"
#include "platform/protect/sealed_format.hpp"

namespace korvanel::protect {
namespace {

using testing::FakeKeySource;
using testing::FakeKeyState;
using testing::key_bytes;

// These tests run the protector over two fake key sources, one in the place of the Secret Service
// and one in the place of the key file. Each test arranges the state behind the sources, calls
// protect or unprotect, and then reads the result and the counts of look-ups and stores from that
// same state. The two fills give two different keys, so whichever key opens a sealed blob tells
// which source it came from. Sealing may create a key when none is found, while opening must not.
constexpr std::uint8_t service_fill = 0xAA;
constexpr std::uint8_t file_fill = 0xBB;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Opens without going through the protector, so the answer depends on the given key alone and not
// on the protector's own choice or fallback.
bool opens_with(const std::vector<std::uint8_t>& sealed, const std::array<std::uint8_t, SecretKey::size>& key) {
    return open_sealed(SecretKey::from_bytes(key), sealed).has_value();
}

// The state is shared because the protector owns its sources: a test can still change or inspect
// it after the protector is built. Each call of protector() gives a new one that has looked
// nothing up yet but sees the same stored keys.
struct Sources {
    std::shared_ptr<FakeKeyState> service = std::make_shared<FakeKeyState>();
    std::shared_ptr<FakeKeyState> file = std::make_shared<FakeKeyState>();

    SealingProtector protector() const {
        return SealingProtector(std::make_unique<FakeKeySource>(service), std::make_unique<FakeKeySource>(file));
    }
};

TEST(SealingProtector, SealsWithTheFirstKeyFoundAndMakesOneOnlyWhenNoneIsStored) {
    enum class Expect { service_key, file_key, new_service_key, new_file_key, failure };
    struct Case {
        const char* name;
        void (*arrange)(Sources&);
        Expect expect;
        int service_stores = -1;  // -1: one exactly when a new key goes to the Secret Service
    };
    const Case cases[] = {
        {"no Secret Service and no key file: a new key file", [](Sources& s) { s.service->runs = false; },
         Expect::new_file_key},
        {"Secret Service without a key: a new key in it", [](Sources&) {}, Expect::new_service_key},
        {"Secret Service with a key", [](Sources& s) { s.service->key = key_bytes(service_fill); },
         Expect::service_key},
        {"Secret Service without a key but a key file from an earlier session",
         [](Sources& s) { s.file->key = key_bytes(file_fill); }, Expect::file_key},
        {"both hold a key: the Secret Service's",
         [](Sources& s) {
             s.service->key = key_bytes(service_fill);
             s.file->key = key_bytes(file_fill);
         },
         Expect::service_key},
        {"no Secret Service, key file present",
         [](Sources& s) {
             s.service->runs = false;
             // The key is set although the service does not run, so that sealing with it by
             // mistake would show.
             s.service->key = key_bytes(service_fill);
             s.file->key = key_bytes(file_fill);
         },
         Expect::file_key},
        // Whatever state the keyring is in, the save goes on with the key file.
        {"the bus cannot say whether the Secret Service runs",
         [](Sources& s) { s.service->available_error = "bus broken"; }, Expect::new_file_key},
        {"the Secret Service cannot hand out its key (locked, D-Bus error, no answer)",
         [](Sources& s) {
             // The service does hold a key here but cannot hand it out; the new key must go to the
             // file, with no store attempted in the service.
             s.service->find_error = "locked";
             s.service->key = key_bytes(service_fill);
         },
         Expect::new_file_key},
        {"a locked Secret Service and a key file from an earlier locked session",
         [](Sources& s) {
             // The file key has to be used again, since a new one would leave earlier data without
             // its key.
             s.service->find_error = "locked";
             s.file->key = key_bytes(file_fill);
         },
         Expect::file_key},
        {"the Secret Service cannot keep a new key (no default keyring, locked)",
         [](Sources& s) { s.service->store_error = "no default keyring"; }, Expect::new_file_key, 1},
        {"the Secret Service holds a key and the key file is damaged",
         [](Sources& s) {
             s.service->key = key_bytes(service_fill);
             s.file->find_error = "the key file is damaged";
         },
         Expect::service_key},
        {"no Secret Service and a damaged key file",
         [](Sources& s) {
             // With the service gone the key file is the last place to look, so its damage fails
             // the save, whereas a failing service only moves the choice on to the file.
             s.service->runs = false;
             s.file->find_error = "the key file is damaged";
         },
         Expect::failure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sources sources;
        c.arrange(sources);
        auto protector = sources.protector();
        auto sealed = protector.protect(bytes_of("{\"theme\":\"dark\"}"));

        if (c.expect == Expect::failure) {
            EXPECT_FALSE(sealed);
            // A new key in place of an unreadable key file would orphan whatever that key sealed.
            EXPECT_FALSE(sources.service->key.has_value());
            EXPECT_EQ(sources.file->stores, 0);
            continue;
        }
        // The checks below dereference the result, so a failure has to end the test here.
        ASSERT_TRUE(sealed) << sealed.error();
        const bool made_service = c.expect == Expect::new_service_key;
        const bool made_file = c.expect == Expect::new_file_key;
        // The count includes attempts that fail: when the service cannot keep a new key, one store
        // is expected there and one in the file. Without an explicit count, new_service_key
        // expects 1 and the other outcomes 0.
        EXPECT_EQ(sources.service->stores, c.service_stores >= 0 ? c.service_stores : made_service ? 1 : 0);
        EXPECT_EQ(sources.file->stores, made_file ? 1 : 0);
        switch (c.expect) {
            case Expect::service_key: EXPECT_TRUE(opens_with(*sealed, key_bytes(service_fill))); break;
            case Expect::file_key: EXPECT_TRUE(opens_with(*sealed, key_bytes(file_fill))); break;
            // A new key is not known beforehand, so it is read back from the state of the source
            // that stored it.
            case Expect::new_service_key: EXPECT_TRUE(opens_with(*sealed, *sources.service->key)); break;
            case Expect::new_file_key: EXPECT_TRUE(opens_with(*sealed, *sources.file->key)); break;
            case Expect::failure: break;
        }
        // Both keys that exist open what was sealed, whichever sealed it.
        sources.service->find_error.clear();
        // Only the errors go; a service that does not run stays that way, and those rows must open
        // with the file key. A new protector is needed because the first one keeps the answers it
        // got.
        sources.service->available_error.clear();
        EXPECT_TRUE(sources.protector().unprotect(*sealed)) << "a later protector with every key reads it";
    }
}

TEST(SealingProtector, KeepsTheKeysItFoundForItsLife) {
    Sources sources;
    sources.service->key = key_bytes(service_fill);
    auto protector = sources.protector();
    std::vector<std::uint8_t> sealed;
    for (int i = 0; i < 5; ++i) {
        auto once = protector.protect(bytes_of("{}"));
        ASSERT_TRUE(once) << once.error();
        ASSERT_TRUE(protector.unprotect(*once));
        // The last blob is kept to be opened after the keyring has locked.
        sealed = *once;
    }
    EXPECT_EQ(sources.service->finds, 1) << "one look-up in the keyring, not one per call";
    // A keyring that locks later changes nothing for this process.
    sources.service->find_error = "locked";
    // Both calls must manage with the key remembered from the first look-up, as another one would
    // now fail.
    EXPECT_TRUE(protector.protect(bytes_of("{}")));
    EXPECT_TRUE(protector.unprotect(sealed));
}

TEST(SealingProtector, ASourceThatCannotAnswerIsAskedOnceForAllOpenings) {
    Sources sources;
    sources.service->find_error = "the Secret Service did not answer";
    sources.file->key = key_bytes(file_fill);
    auto protector = sources.protector();
    // Sealed directly, so the protector's first look-up happens inside the loop and the service's
    // key is in neither source.
    auto by_service = seal(SecretKey::from_bytes(key_bytes(service_fill)), bytes_of("{}"));
    auto by_file = seal(SecretKey::from_bytes(key_bytes(file_fill)), bytes_of("{}"));
    ASSERT_TRUE(by_service && by_file);
    for (int i = 0; i < 3; ++i) {
        auto refused = protector.unprotect(*by_service);
        ASSERT_FALSE(refused);
        // When no available key opens the data, the caller gets the error of the source that could
        // not answer, because the right key may be there.
        EXPECT_EQ(refused.error(), "the Secret Service did not answer");
        EXPECT_TRUE(protector.unprotect(*by_file));
    }
    // Six openings, three refused and three successful, share a single look-up: the failure is
    // remembered as a found key would be.
    EXPECT_EQ(sources.service->finds, 1) << "a store and its kept copies wait for a hung keyring once, not once each";
}

TEST(SealingProtector, OpensWithWhicheverStoredKeySealedAndNeverMakesAKey) {
    struct Case {
        const char* name;
        // Fill of the key that seals the data, chosen apart from what the sources hold, so a row
        // can ask for a key that is out of reach.
        std::uint8_t sealed_with;
        void (*arrange)(Sources&);
        bool opens;
    };
    const Case cases[] = {
        {"the Secret Service's key", service_fill, [](Sources& s) { s.service->key = key_bytes(service_fill); }, true},
        {"a key file from a session without the Secret Service", file_fill,
         [](Sources& s) {
             // The service's key is found but does not fit, so the protector has to go on to the
             // file's key.
             s.service->key = key_bytes(service_fill);
             s.file->key = key_bytes(file_fill);
         },
         true},
        {"the key file while the Secret Service fails", file_fill,
         [](Sources& s) {
             s.service->find_error = "locked";
             s.file->key = key_bytes(file_fill);
         },
         true},
        {"a Secret Service key while none runs", service_fill,
         [](Sources& s) {
             s.service->runs = false;
             s.service->key = key_bytes(service_fill);
         },
         false},
        {"no key anywhere", service_fill, [](Sources&) {}, false},
        {"a failing Secret Service and no key file", service_fill, [](Sources& s) { s.service->find_error = "locked"; },
         false},
    };
    const auto plain = bytes_of("{\"notes\":[]}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sealed = seal(SecretKey::from_bytes(key_bytes(c.sealed_with)), plain);
        ASSERT_TRUE(sealed);
        Sources sources;
        c.arrange(sources);
        auto opened = sources.protector().unprotect(*sealed);
        EXPECT_EQ(opened.has_value(), c.opens);
        if (opened) {
            EXPECT_EQ(*opened, plain);
        }
        // This matters most in the row with no key anywhere, where protect would create one; a new
        // key could not open existing data.
        EXPECT_EQ(sources.service->stores + sources.file->stores, 0);
    }
}

TEST(SealingProtector, BytesWithoutTheHeaderAreRefusedWithoutLookingForAKey) {
    Sources sources;
    // A usable key is present, so the refusal comes from the bytes and not from a missing key.
    sources.service->key = key_bytes(service_fill);
    auto opened = sources.protector().unprotect(bytes_of("{\"version\":2}"));
    EXPECT_FALSE(opened);
    // Zero look-ups in both sources means the header is checked first, so plain JSON is refused
    // without waiting for the keyring.
    EXPECT_EQ(sources.service->finds + sources.file->finds, 0);
}

}  // namespace
}  // namespace korvanel::protect
