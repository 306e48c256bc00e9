// The protected file format: round trips, header layout, fresh nonces and refusal of anything altered.
#include "platform/protect/sealed_format.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace korvanel::protect {
namespace {

// Checks the sealed layout and its refusals by calling seal and open_sealed directly with fixed
// keys, without any key source. Keys are built from one repeated byte and plain bytes from a
// counting pattern, so a failure can be repeated apart from the nonce. The tests seal a buffer,
// then open it unchanged, altered, shortened or with another key, and compare the error text where
// the reason matters.
SecretKey test_key(std::uint8_t fill) {
    std::array<std::uint8_t, SecretKey::size> bytes{};
    bytes.fill(fill);
    return SecretKey::from_bytes(bytes);
}

std::vector<std::uint8_t> pattern(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    // The count wraps after 255, so index 249 holds 0 and long patterns contain every byte value.
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{7});
    return bytes;
}

TEST(SealedFormat, RoundTripsPlainBytesOfEveryLength) {
    const SecretKey key = test_key(1);
    // Includes no bytes at all, the lengths on both sides of 16, and one mebibyte.
    for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 1000u, 1u << 20}) {
        const auto plain = pattern(length);
        auto sealed = seal(key, plain);
        ASSERT_TRUE(sealed) << sealed.error();
        // Sealing adds the header and no padding: 17 plain bytes become 34 + 17 = 51.
        ASSERT_EQ(sealed->size(), sealed_header_size + length);
        auto opened = open_sealed(key, *sealed);
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(*opened, plain) << length;
    }
}

TEST(SealedFormat, StartsWithMagicAndVersionAndHidesThePlainBytes) {
    const auto plain = pattern(64);
    auto sealed = seal(test_key(2), plain);
    ASSERT_TRUE(sealed);
    // Written as a number so that a change of the header size, which would shift the data in
    // stored files, fails here.
    EXPECT_EQ(sealed_header_size, 34u);
    EXPECT_TRUE(std::equal(sealed_magic.begin(), sealed_magic.end(), sealed->begin()));
    EXPECT_EQ((*sealed)[0], 0xFF);  // never the start of UTF-8 text
    EXPECT_EQ((*sealed)[5], sealed_version);
    EXPECT_FALSE(std::equal(plain.begin(), plain.end(), sealed->begin() + sealed_header_size));
    EXPECT_TRUE(looks_sealed(*sealed));
}

TEST(SealedFormat, EverySealHasAFreshNonce) {
    const SecretKey key = test_key(3);
    const auto plain = pattern(32);
    auto first = seal(key, plain);
    auto second = seal(key, plain);
    ASSERT_TRUE(first && second);
    // The nonce is the 12 bytes at offsets 6 to 17, right after the version byte at offset 5.
    EXPECT_FALSE(std::equal(first->begin() + 6, first->begin() + 18, second->begin() + 6));
    EXPECT_NE(*first, *second);
}

TEST(SealedFormat, RefusesEveryAlteredByte) {
    const SecretKey key = test_key(4);
    auto sealed = seal(key, pattern(40));
    ASSERT_TRUE(sealed);
    // With 40 plain bytes this covers offsets 0 to 73, so header and data are both tried.
    for (std::size_t offset = 0; offset < sealed->size(); ++offset) {
        auto altered = *sealed;
        // Flipping one bit guarantees a different value whatever the byte was.
        altered[offset] ^= 0x01;
        EXPECT_FALSE(open_sealed(key, altered)) << "offset " << offset;
    }
}

TEST(SealedFormat, RefusesWrongKeysShortInputAndUnknownVersions) {
    const SecretKey key = test_key(5);
    auto sealed = seal(key, pattern(20));
    ASSERT_TRUE(sealed);

    EXPECT_EQ(open_sealed(test_key(6), *sealed).error(), "the protected document does not open with this key");
    // Runs from 0 to 53 of the 54 bytes, so it cuts inside the header as well as inside the data.
    for (std::size_t length = 0; length < sealed->size(); ++length) {
        const std::vector<std::uint8_t> cut(sealed->begin(), sealed->begin() + static_cast<long>(length));
        EXPECT_FALSE(open_sealed(key, cut)) << length;
    }
    auto later = *sealed;
    later[5] = 2;
    // The key is the right one here, so the version has to be reported as the cause and not a key
    // that fails to open.
    EXPECT_EQ(open_sealed(key, later).error(), "unknown protected document version");
    const std::string text = "{\"version\":2}";
    EXPECT_EQ(open_sealed(key, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())).error(),
              "not a protected document");
}

TEST(SecretKey, GeneratedKeysDifferAndAMovedKeyLeavesZerosBehind) {
    auto first = SecretKey::generate();
    auto second = SecretKey::generate();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(first->same_as(*second));

    SecretKey source = test_key(9);
    SecretKey moved = std::move(source);
    EXPECT_TRUE(moved.same_as(test_key(9)));
    EXPECT_TRUE(source.same_as(test_key(0)));  // NOLINT(bugprone-use-after-move): the wipe is the point
}

}  // namespace
}  // namespace korvanel::protect
