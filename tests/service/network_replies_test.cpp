// The reply records of the network commands, and the refusals that come before anything is sent.
#include <gtest/gtest.h>

#include "service/network_commands.hpp"

namespace korvanel::service {
namespace {

TEST(ReplyContentType, TakesVisibleAsciiValuesWholeAndElseOctetStream) {
    struct Case {
        std::optional<std::string> header;
        const char* content_type;
    };
    const Case cases[] = {
        {"image/png", "image/png"},
        {"text/html; charset=ISO-8859-1", "text/html; charset=ISO-8859-1"},
        {"Text/HTML ;  Charset = \"x\"", "Text/HTML ;  Charset = \"x\""},
        {"a\tb", "a\tb"},
        {"", ""},
        {std::nullopt, "application/octet-stream"},
        {"image/p\xC3\xA9g", "application/octet-stream"},
        {"image/png\x7F", "application/octet-stream"},
        {"image/png\x01", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(reply_content_type(c.header), c.content_type) << c.header.value_or("<none>");
}

TEST(ReplyRecords, KeepTheirKeysInOrder) {
    EXPECT_EQ(text_reply(404, "{\"error\":\"x\"}").dump(), R"({"status":404,"body":"{\"error\":\"x\"}"})");
    EXPECT_EQ(text_reply(204, "").dump(), R"({"status":204,"body":""})");
    EXPECT_EQ(text_reply(200, "\xEF\xBB\xBF\xFF").dump(), "{\"status\":200,\"body\":\"\xEF\xBB\xBF\xEF\xBF\xBD\"}");
    EXPECT_EQ(binary_reply(200, "image/png", std::string("\x00\x7F\x80\xFF", 4)).dump(),
              R"({"status":200,"content_type":"image/png","bytes":[0,127,128,255]})");
    EXPECT_EQ(binary_reply(200, "application/octet-stream", "").dump(),
              R"({"status":200,"content_type":"application/octet-stream","bytes":[]})");
    EXPECT_EQ(binary_reply(200, "image/png", std::string("\x00\x7F\x80\xFF", 4), BytesForm::base64).dump(),
              R"({"status":200,"content_type":"image/png","bytes_base64":"AH+A/w=="})");
    EXPECT_EQ(binary_reply(404, "", "", BytesForm::base64).dump(),
              R"({"status":404,"content_type":"","bytes_base64":""})");
}

// None of these reach the network: each stops at a rule before a request exists. The settings
// point at a port where nothing listens, so a request that did go out would fail differently.
class RefusedBeforeSending : public ::testing::Test {
protected:
    const http::Settings m_settings{http::Limits{std::chrono::milliseconds(500), std::chrono::milliseconds(500)}};
};

TEST_F(RefusedBeforeSending, HttpRequestChecksTheUrlThenTheMethodThenTheHeaders) {
    struct Case {
        const char* method;
        const char* url;
        std::vector<HeaderPair> headers;
        const char* error;
    };
    const Case cases[] = {
        {"post", "https://api.korvanel.app/v1/notes", {}, "unsupported method"},
        {"PATCH", "https://api.korvanel.app/v1/notes", {}, "unsupported method"},
        {"post", "/v1/notes", {}, "invalid url"},
        {"post", "http://api.korvanel.app/v1/notes", {}, "unsupported url"},
        {"GET", "https://api.korvanel.app/v2/notes", {}, "unsupported url path"},
        {"get", "https://api.korvanel.app/v1/notes", {{"x-other", "1"}}, "unsupported method"},
        {"GET", "https://api.korvanel.app/v1/notes", {{"accept", "*/*"}, {"x-other", "1"}}, "unsupported header"},
        {"GET", "https://api.korvanel.app/v1/notes", {{"accept", "a\nb"}, {"cookie", "1"}}, "unsupported header"},
        {"GET",
         "https://api.korvanel.app/v1/notes",
         {{"accept", "a\nb"}},
         "could not build the request: the value of header accept holds a control character"},
    };
    for (const auto& c : cases) {
        const auto result = http_request(c.method, c.url, c.headers, std::nullopt, m_settings);
        ASSERT_FALSE(result.has_value()) << c.method << " " << c.url;
        EXPECT_EQ(result.error(), c.error) << c.method << " " << c.url;
    }
}

TEST_F(RefusedBeforeSending, EachCommandHasItsOwnPaths) {
    EXPECT_EQ(fetch_binary("https://api.korvanel.app/v1/notes/1", {}, m_settings).error(), "unsupported url path");
    EXPECT_EQ(fetch_binary("https://api.korvanel.app/v1/images", {}, m_settings).error(), "unsupported url path");
    EXPECT_EQ(upload_image("https://api.korvanel.app/v1/files", "t", "a.png", {}, std::nullopt, m_settings).error(),
              "unsupported url path");
    EXPECT_EQ(
        upload_file("https://api.korvanel.app/v1/images", "t", "a.pdf", "application/pdf", {}, m_settings).error(),
        "unsupported url path");
    EXPECT_EQ(stream_events(
                  "https://api.korvanel.app/v1/sync", "t", "r", [](std::string_view, Json) {}, m_settings)
                  .error(),
              "unsupported url path");
}

TEST_F(RefusedBeforeSending, UploadFileChecksItsMediaTypeBeforeAnyClient) {
    for (const char* type : {"", " application/pdf", "application/pdf ", "pdf"}) {
        EXPECT_EQ(upload_file("https://api.korvanel.app/v1/files", "t", "a.pdf", type, {}, m_settings).error(),
                  "could not build the request: invalid media type for the file part")
            << type;
    }
    // The URL is judged first.
    EXPECT_EQ(upload_file("https://example.com/v1/files", "t", "a.pdf", "", {}, m_settings).error(), "unsupported url");
}

TEST_F(RefusedBeforeSending, ATokenWithALineBreakNeverLeaves) {
    const std::string token = "abc\r\nX-Injected: 1";
    const std::string expected =
        "could not build the request: the value of header authorization holds a control character";
    EXPECT_EQ(upload_image("https://api.korvanel.app/v1/images", token, "a.png", {1}, std::nullopt, m_settings).error(),
              expected);
    EXPECT_EQ(upload_file("https://api.korvanel.app/v1/files", token, "a", "text/plain", {1}, m_settings).error(),
              expected);
    bool emitted = false;
    EXPECT_EQ(stream_events(
                  "https://api.korvanel.app/v1/events", token, "r", [&](std::string_view, Json) { emitted = true; },
                  m_settings)
                  .error(),
              expected);
    EXPECT_FALSE(emitted);
}

}  // namespace
}  // namespace korvanel::service
