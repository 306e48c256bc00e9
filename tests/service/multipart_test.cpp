// The upload forms byte for byte, the quoting of file names, boundaries and the media-type check.
#include "service/multipart.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace korvanel::service {
namespace {

std::string joined(MultipartForm& form) {
    std::string out;
    for (const auto piece : form.pieces()) out.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return out;
}

std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(MultipartForm, LaysOutPartsInOrderWithTheirHeaders) {
    const std::string image = std::string("\x89PNG\r\n\0", 7);
    const std::string id = " 5b2f ";
    MultipartForm form("B");
    form.add({"image", "photo.png", std::nullopt, bytes(image)});
    form.add({"id", std::nullopt, std::nullopt, bytes(id)});
    EXPECT_EQ(joined(form), "--B\r\nContent-Disposition: form-data; name=\"image\"; filename=\"photo.png\"\r\n\r\n" +
                                image +
                                "\r\n--B\r\nContent-Disposition: form-data; name=\"id\"\r\n\r\n 5b2f \r\n--B--\r\n");
    EXPECT_EQ(form.content_type(), "multipart/form-data; boundary=B");
}

TEST(MultipartForm, AddsTheMediaTypeLineAndKeepsAnEmptyBody) {
    MultipartForm form("B");
    form.add({"file", "a.pdf", "application/pdf", {}});
    EXPECT_EQ(joined(form),
              "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.pdf\"\r\n"
              "Content-Type: application/pdf\r\n\r\n\r\n--B--\r\n");
}

TEST(MultipartForm, DoesNotCopyPartBodies) {
    const std::string big(1000, 'z');
    MultipartForm form("B");
    form.add({"file", "f", std::nullopt, bytes(big)});
    const auto& pieces = form.pieces();
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(static_cast<const void*>(pieces[1].data()), static_cast<const void*>(big.data()));
}

TEST(QuoteFileName, EscapesQuotesAndBackslashesAndPercentEncodesLineBreaks) {
    struct Case {
        const char* name;
        const char* quoted;
    };
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {"\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.pdf", "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.pdf"},
        {"say \"hi\".txt", "say \\\"hi\\\".txt"},
        {"back\\slash", "back\\\\slash"},
        {"a\r\nContent-Type: text/html\r\n\r\n<b>", "a%0D%0AContent-Type: text/html%0D%0A%0D%0A<b>"},
        {"tab\tstays", "tab\tstays"},
        {"bell\x07 and del\x7F", "bell%07 and del%7F"},
        {"100%.txt", "100%.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_file_name(c.name), c.quoted) << c.name;
}

TEST(NewBoundary, IsFourSixteenDigitHexNumbersDrawnAfreshEachTime) {
    const auto has_shape = [](const std::string& boundary) {
        if (boundary.size() != 4 * 16 + 3) return false;
        for (std::size_t i = 0; i < boundary.size(); ++i) {
            const char c = boundary[i];
            const bool ok = i % 17 == 16 ? c == '-' : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
            if (!ok) return false;
        }
        return true;
    };
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string boundary = new_boundary();
        EXPECT_TRUE(has_shape(boundary)) << boundary;
        seen.insert(boundary);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(ParseMediaType, AcceptsTokensAndParametersAndLowersTypeAndSubtype) {
    struct Case {
        const char* text;
        const char* sent;
    };
    const Case cases[] = {
        {"application/pdf", "application/pdf"},
        {"Image/PNG", "image/png"},
        {"text/plain;charset=UTF-8", "text/plain;charset=UTF-8"},
        {"text/plain; charset=UTF-8", "text/plain; charset=UTF-8"},
        {"Text/Plain; a=1; b=\"two words\"", "text/plain; a=1; b=\"two words\""},
        {"text/plain; a=\"q\\\"uote\\\\ \\\ttab\"", "text/plain; a=\"q\\\"uote\\\\ \\\ttab\""},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document",
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_media_type(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.sent);
    }
}

TEST(ParseMediaType, RefusesWhatIsNoMediaType) {
    for (const char* text : {"", " application/pdf", "application/pdf ", "application", "application/", "/pdf",
                             "text/plain;", "text/plain; charset", "text/plain; =x", "a b/c",
                             "text/plain\r\nX-Injected: 1", "text/pl\xC3\xA4in", "text/plain; a=\"open"}) {
        const auto parsed = parse_media_type(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error(), "could not build the request: invalid media type for the file part");
    }
}

// A backslash quotes any visible byte or a tab, never a control character: the media type reaches
// the part's header as it is.
TEST(ParseMediaType, RefusesControlCharactersInQuotedPairs) {
    using namespace std::string_view_literals;
    for (const auto text : {"text/plain;a=\"\\\r\\\nX-Injected: yes\""sv, "text/plain;a=\"\\\0\""sv,
                            "text/plain;a=\"\\\x7F\""sv, "text/plain;a=\"x\\\x1B\""sv}) {
        const auto parsed = parse_media_type(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error(), "could not build the request: invalid media type for the file part");
    }
}

}  // namespace
}  // namespace korvanel::service
