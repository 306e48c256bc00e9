// The UTF-8 check: what passes, and where and how it reports the first fault.
#include "storage/utf8.hpp"

#include <gtest/gtest.h>

namespace korvanel::storage {
namespace {

// Feeds byte strings to find_utf8_error and quote_bytes and compares the text that comes back,
// character for character. The helper folds the optional error into one string, so that
// well-formed and faulty inputs fit the same table. Both tests walk a local table with EXPECT_EQ,
// so a failing row is reported and the rows after it still run.
std::string verdict(std::string_view bytes) {
    const auto error = find_utf8_error(bytes);
    return error ? describe_utf8_error(*error) : "valid";
}

TEST(Utf8, AcceptsWellFormedTextAndNamesTheFirstFault) {
    struct Case {
        const char* name;
        // A std::string and not a char pointer, because one row holds a NUL byte: built with an
        // explicit length of 3 it keeps all three bytes, where a plain literal would end after the
        // first.
        std::string bytes;
        const char* expected;
    };
    // The count in an expected text is how many bytes still formed a possible start: E2 82
    // followed by a bracket gives 2, while E0 80 gives 1, since 80 may not follow E0. Incomplete
    // is expected only where the input ends while more bytes could still finish the character.
    const Case cases[] = {
        {"empty", "", "valid"},
        {"ascii longer than a word", "{\"theme\":\"dark\",\"notes\":[]}", "valid"},
        {"two, three and four byte forms", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "valid"},
        {"edges U+0080 U+07FF U+0800 U+FFFF", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", "valid"},
        {"edges U+D7FF U+E000 U+10000 U+10FFFF", "\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "valid"},
        {"a NUL byte is a character", std::string("a\0b", 3), "valid"},
        {"lone continuation byte", "ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"overlong two-byte form C0", "\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"overlong two-byte form C1", "x\xC1\xBF", "invalid utf-8 sequence of 1 bytes from index 1"},
        {"overlong three-byte form", "\xE0\x80\xAF", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"overlong four-byte form", "\xF0\x8F\xBF\xBF", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"high surrogate", "\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"low surrogate", "ok\xED\xBF\xBF", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"above U+10FFFF with F4", "\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"lead bytes F5 to FF", "\xF5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"byte FF", "\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"third byte not a continuation", "\xE2\x82(", "invalid utf-8 sequence of 2 bytes from index 0"},
        {"fourth byte not a continuation", "abc\xF0\x9F\x98(", "invalid utf-8 sequence of 3 bytes from index 3"},
        {"fault after a long ASCII run", std::string(37, 'a') + "\xC3(",
         "invalid utf-8 sequence of 1 bytes from index 37"},
        {"truncated two-byte form", "\xC3", "incomplete utf-8 byte sequence from index 0"},
        {"truncated three-byte form", "ab\xE2\x82", "incomplete utf-8 byte sequence from index 2"},
        {"truncated four-byte form", "\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0"},
        {"truncated after a bad second byte is invalid, not incomplete", "\xE0\x80",
         "invalid utf-8 sequence of 1 bytes from index 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verdict(c.bytes), c.expected) << c.name;
    }
}

TEST(Utf8, QuotesBytesWithEscapes) {
    struct Case {
        std::string bytes;
        const char* expected;
    };
    // The expected texts are escaped once more for C++: the byte FF must come out as the four
    // characters \xFF, while a whole two-byte character stays as it is.
    const Case cases[] = {
        {"/home/anna", "\"/home/anna\""},
        {"/h\xFFme", "\"/h\\xFFme\""},
        {"/d\xC3", "\"/d\\xC3\""},
        {"\xE2\x82(", "\"\\xE2\\x82(\""},
        {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
        {"tab\tline\n\x01", "\"tab\\tline\\n\\u{1}\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quote_bytes(c.bytes), c.expected) << c.expected;
    }
}

}  // namespace
}  // namespace korvanel::storage
