// Base64 text of bytes: the standard's own examples, every byte value, and a long body against a bit-by-bit reference.
#include "platform/base/base64.hpp"

#include <gtest/gtest.h>

#include <random>

namespace korvanel {
namespace {

// The slow, obvious encoder: six bits at a time, padded to a multiple of four characters.
std::string reference(std::string_view bytes) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    unsigned bits = 0;
    int held = 0;
    for (const char c : bytes) {
        bits = (bits << 8) | static_cast<unsigned char>(c);
        held += 8;
        while (held >= 6) {
            held -= 6;
            text += alphabet[(bits >> held) & 0x3F];
        }
    }
    if (held > 0) text += alphabet[(bits << (6 - held)) & 0x3F];
    while (text.size() % 4 != 0) text += '=';
    return text;
}

TEST(Base64, EncodesTheStandardsExamples) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(base64_encode(bytes), text) << bytes;
}

TEST(Base64, EncodesEveryByteValueAndLongBodiesAsTheReferenceDoes) {
    std::string every;
    for (int value = 0; value < 256; ++value) every.push_back(static_cast<char>(value));
    EXPECT_EQ(base64_encode(every), reference(every));
    EXPECT_EQ(base64_encode(std::string("\x00\x00\x00", 3)), "AAAA");
    EXPECT_EQ(base64_encode(std::string("\xFF\xFF\xFF\xFF", 4)), "/////w==");

    std::mt19937 random(21);
    for (const std::size_t size : {1u, 2u, 3u, 1000u, 65537u}) {
        std::string body(size, '\0');
        for (auto& byte : body) byte = static_cast<char>(random());
        EXPECT_EQ(base64_encode(body), reference(body)) << size;
    }
}

}  // namespace
}  // namespace korvanel
