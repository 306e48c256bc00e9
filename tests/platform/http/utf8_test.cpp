// Lossy UTF-8 decoding of bodies: maximal subparts, and the same text whatever the piece boundaries.
#include "platform/http/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvanel::http {
namespace {

// One table of byte strings and expected texts drives three tests: decoding in a single call, in
// three pieces cut at every pair of positions, and one byte at a time. The piecewise tests append
// to one string across the feeds and compare only after finish, because a sequence cut off by the
// end of the input, as in "ok\xF0\x9F\x98", cannot be known to be truncated before then. Expected
// texts hold U+FFFD as its three UTF-8 bytes.
constexpr const char* kFffd = "\xEF\xBF\xBD";

struct Case {
    const char* what;
    // A std::string with its own length, so that a case can contain a NUL byte.
    std::string bytes;
    std::string text;
};

std::string r(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += kFffd;
    return out;
}

// In the standard's example F1 80 80, E1 80 and C2 are each a sequence that breaks off, hence r(3)
// before "b". E0 80 80 also gives three, but for another reason: 80 may not follow E0, so no byte
// joins another.
const Case kCases[] = {
    {"empty", "", ""},
    {"ascii", "plain text", "plain text"},
    {"two, three and four byte characters", "\xD0\x96 \xE2\x82\xAC \xF0\x9F\x98\x80",
     "\xD0\x96 \xE2\x82\xAC \xF0\x9F\x98\x80"},
    {"byte order mark stays", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
    {"0xFF alone", "a\xFFz", "a" + r(1) + "z"},
    {"latin-1 text is still read as UTF-8", "caf\xE9!", "caf" + r(1) + "!"},
    {"lone continuation bytes, one each", "\x80\xBF", r(2)},
    {"overlong lead bytes C0 C1", "\xC0\xAF\xC1\xBF", r(4)},
    {"E0 needs A0..BF: 80 is not a continuation here", "\xE0\x80\x80", r(3)},
    {"ED A0 is a surrogate", "\xED\xA0\x80", r(3)},
    {"F0 needs 90..BF", "\xF0\x80\x80\x80", r(4)},
    {"F4 90 is beyond U+10FFFF", "\xF4\x90\x80\x80", r(4)},
    {"F5 and above never start a sequence", "\xF5\x80", r(2)},
    {"truncated three-byte sequence is one subpart", "\xE2\x82x", r(1) + "x"},
    {"truncated four-byte sequence is one subpart", "\xF0\x9F\x98x", r(1) + "x"},
    {"truncated at the very end", "ok\xF0\x9F\x98", "ok" + r(1)},
    {"lead followed by another lead", "\xE2\xE2\x82\xAC", r(1) + "\xE2\x82\xAC"},
    {"the Unicode standard's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     "a" + r(3) + "b" + r(1) + "c" + r(2) + "d"},
    {"NUL is a character", std::string("a\0b", 3), std::string("a\0b", 3)},
};

TEST(Utf8Decoder, ReplacesEachMaximalInvalidSubpartWithOneReplacementCharacter) {
    for (const auto& c : kCases) EXPECT_EQ(decode_utf8(c.bytes), c.text) << c.what;
}

TEST(Utf8Decoder, GivesTheSameTextAtEverySplitPoint) {
    for (const auto& c : kCases) {
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            // Starting at cut lets the middle piece be empty, and the outer ones are empty at the
            // ends; an empty feed must not disturb a half-read character.
            for (std::size_t second = cut; second <= c.bytes.size(); ++second) {
                Utf8Decoder decoder;
                std::string text;
                decoder.feed(std::string_view(c.bytes).substr(0, cut), text);
                decoder.feed(std::string_view(c.bytes).substr(cut, second - cut), text);
                decoder.feed(std::string_view(c.bytes).substr(second), text);
                decoder.finish(text);
                EXPECT_EQ(text, c.text) << c.what << " cut at " << cut << " and " << second;
            }
        }
    }
}

TEST(Utf8Decoder, ByteByByteMatchesWhole) {
    for (const auto& c : kCases) {
        Utf8Decoder decoder;
        std::string text;
        // The view points at the loop variable and is good for this call only, so the decoder has
        // to carry over the bytes of an unfinished sequence, not the view.
        for (const char byte : c.bytes) decoder.feed(std::string_view(&byte, 1), text);
        decoder.finish(text);
        EXPECT_EQ(text, c.text) << c.what;
    }
}

}  // namespace
}  // namespace korvanel::http
