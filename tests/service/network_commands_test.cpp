// The request, fetch and upload commands on the wire, against the service double through its proxy.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "platform/base/base64.hpp"
#include "platform/http/utf8.hpp"
#include "service/network_commands.hpp"
#include "support/service_double.hpp"

namespace korvanel::service {
namespace {

using namespace std::chrono_literals;
using testing::LoggedRequest;
using Names = std::vector<std::string>;

class NetworkCommands : public testing::WireTest {
protected:
    static http::Settings quick() { return settings({8s, 35s}); }
    static Json parse_reply(const Result<Json>& reply) {
        EXPECT_TRUE(reply.has_value()) << reply.error();
        return reply.value_or(Json());
    }
    static LoggedRequest only_request() {
        const auto requests = service().requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? LoggedRequest{} : requests.front();
    }
    static std::string access_token() {
        return service().control("POST", "/sessions", R"({"email":"wire@example.test"})").at("access_token");
    }
};

TEST_F(NetworkCommands, HttpRequestAnswersEveryStatusAsATextReply) {
    struct Case {
        const char* reply;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"status":404,"json":{"error":"not_found"}})", R"({"status":404,"body":"{\"error\":\"not_found\"}"})"},
        {R"({"status":401,"json":{"error":"unauthorized"}})",
         R"({"status":401,"body":"{\"error\":\"unauthorized\"}"})"},
        {R"({"status":500,"body":"boom"})", R"({"status":500,"body":"boom"})"},
        {R"({"status":204})", R"({"status":204,"body":""})"},
        {R"({"bodyBase64":"Yf96"})", "{\"status\":200,\"body\":\"a\xEF\xBF\xBDz\"}"},
        {R"({"headers":[["Content-Type","text/plain; charset=ISO-8859-1"]],"bodyBase64":"Y2Fm6Q=="})",
         "{\"status\":200,\"body\":\"caf\xEF\xBF\xBD\"}"},
        {R"({"body":"\u043f\u0440\u0438\u0432\u0435\u0442","splitAt":[1,3,5]})",
         "{\"status\":200,\"body\":\"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\"}"},
    };
    for (const auto& c : cases) {
        service().reset();
        service().script({{"method", "GET"}, {"path", "/v1/thing"}, {"replies", {Json::parse(c.reply)}}});
        const auto reply =
            parse_reply(http_request("GET", "https://api.korvanel.app/v1/thing", {}, std::nullopt, quick()));
        EXPECT_EQ(reply.dump(), c.expected) << c.reply;
    }
}

TEST_F(NetworkCommands, HttpRequestLeavesAnEncodedBodyEncoded) {
    const std::string gzip = testing::base64_decode("H4sIAAAAAAAAA8tIzcnJBwCGphA2BQAAAA==");
    service().script(
        {{"method", "GET"},
         {"path", "/v1/thing"},
         {"replies", {{{"headers", {{"Content-Encoding", "gzip"}}}, {"bodyBase64", testing::base64_encode(gzip)}}}}});
    const auto reply = parse_reply(http_request("GET", "https://api.korvanel.app/v1/thing", {}, std::nullopt, quick()));
    EXPECT_EQ(reply.at("body"), http::decode_utf8(gzip));
    EXPECT_TRUE(only_request().values_of("accept-encoding").empty());
}

TEST_F(NetworkCommands, HttpRequestSendsTheBodyOnlyWhenOneIsGiven) {
    struct Case {
        const char* what;
        std::string method;
        std::vector<HeaderPair> headers;
        std::optional<std::string> body;
        Names names;
        std::string sent;
    };
    const Case cases[] = {
        {"no body", "POST", {}, std::nullopt, {"Host", "accept"}, ""},
        {"an empty body", "POST", {}, "", {"Host", "accept", "Content-Length"}, ""},
        {"a GET with a body", "GET", {}, "x", {"Host", "accept", "Content-Length"}, "x"},
        {"JSON with its content type",
         "PUT",
         {{" Content-Type ", "application/json"}},
         "{\"a\":[1]}",
         {"Host", "content-type", "accept", "Content-Length"},
         "{\"a\":[1]}"},
        {"the page's accept headers, in order",
         "DELETE",
         {{"Accept", "a/1"}, {"accept", "b/2"}},
         std::nullopt,
         {"Host", "accept", "accept"},
         ""},
        {"Cyrillic text as UTF-8",
         "POST",
         {},
         "\xD0\xB7\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB0",
         {"Host", "accept", "Content-Length"},
         "\xD0\xB7\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB0"},
    };
    for (const auto& c : cases) {
        service().reset();
        service().script({{"method", c.method}, {"path", "/v1/echo"}, {"replies", {{{"status", 200}}}}});
        const auto reply = http_request(c.method, "https://api.korvanel.app/v1/echo", c.headers, c.body, quick());
        ASSERT_TRUE(reply.has_value()) << c.what << ": " << reply.error();
        const auto logged = only_request();
        EXPECT_EQ(logged.method, c.method) << c.what;
        EXPECT_EQ(logged.header_names(), c.names) << c.what;
        EXPECT_TRUE(logged.body == c.sent) << c.what;
    }
}

TEST_F(NetworkCommands, HttpRequestWithABadHeaderValueSendsNothing) {
    const auto reply =
        http_request("GET", "https://api.korvanel.app/v1/x", {{"authorization", "Bearer a\nb"}}, std::nullopt, quick());
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(),
              "could not build the request: the value of header authorization holds a control character");
    EXPECT_TRUE(service().requests().empty());
    EXPECT_TRUE(service().connect_targets().empty());
}

TEST_F(NetworkCommands, HttpRequestFailsWholeWhenTheBodyOutlastsTheTotalLimit) {
    service().script(Json::parse(
        R"({"method":"GET","path":"/v1/slow","replies":[{"chunks":["a","b","c","d","e","f"],"chunkDelayMs":300}]})"));
    const auto reply = http_request("GET", "https://api.korvanel.app/v1/slow", {}, std::nullopt, settings({8s, 700ms}));
    ASSERT_FALSE(reply.has_value());
    EXPECT_TRUE(reply.error().starts_with("could not read the response body from https://api.korvanel.app/v1/slow: "))
        << reply.error();
}

TEST_F(NetworkCommands, TwoCallsAtOnceUseTwoConnectionsAndEndInEitherOrder) {
    service().script(Json::parse(R"({"method":"GET","path":"/v1/first","replies":[{"hold":"first","body":"one"}]})"));
    Result<Json> first = fail("not run");
    std::atomic<bool> finished = false;
    std::thread held([&] {
        first = http_request("GET", "https://api.korvanel.app/v1/first", {}, std::nullopt, quick());
        finished = true;
    });
    for (int i = 0; i < 400 && service().control("GET", "/holds").at("holds").empty(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    const auto second = http_request("GET", "https://api.korvanel.app/healthz", {}, std::nullopt, quick());
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_FALSE(finished);  // the first still waits for its reply
    service().control("POST", "/release", R"({"hold":"first"})");
    held.join();
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first->at("body"), "one");
    EXPECT_EQ(service().connect_targets(), (Names{"CONNECT api.korvanel.app:443", "CONNECT api.korvanel.app:443"}));
}

// Each of these URLs passes the rule, and each would take libcurl somewhere else, or to another path,
// if it were handed the raw text. Only the service host is ever asked for, with the validated path.
TEST_F(NetworkCommands, SendsTheValidatedUrlNeverTheRawText) {
    struct Case {
        const char* url;
        const char* path;
        const char* query;
    };
    const Case cases[] = {
        {"https://api.korvanel.app\\v1\\@cdn.korvanel.app/", "/v1/@cdn.korvanel.app/", ""},
        {"https://api.korvanel.app/v1\\..\\..\\healthz", "/healthz", ""},
        {"HTTPS://API.KORVANEL.APP/v1/x", "/v1/x", ""},
        {"https:api.korvanel.app/v1/x", "/v1/x", ""},
        {"https:\\\\api.korvanel.app/v1/x", "/v1/x", ""},
        {" \thttps://api.korv\tanel.app/v1/x\n ", "/v1/x", ""},
        {"https://api.korvanel.app/v1/a b", "/v1/a%20b", ""},
        {"https://api.korvanel.app/v1/x?q=a b&r=\"", "/v1/x", "q=a%20b&r=%22"},
        {"https://api.korvanel.app/v1/x#../../other", "/v1/x", ""},
        {"https://api.korvanel.app/v1/../downloads/k.bin", "/downloads/k.bin", ""},
        {"https://api.korvanel.app/v1/%2e%2E/downloads/k.bin", "/downloads/k.bin", ""},
        {"https://api.korvanel.app/v1/./x/.", "/v1/x/", ""},
        {"https://user:pass@api.korvanel.app/v1/x", "/v1/x", ""},
        {"https://api.korvanel.app:443/v1/x", "/v1/x", ""},
        {"https://api.korvanel.app/v1/\xC3\xA9\xE2\x80\x8B", "/v1/%C3%A9%E2%80%8B", ""},
        {"https://api.korvanel.app/v1/a%2fb%00", "/v1/a%2fb%00", ""},
    };
    for (const auto& c : cases) {
        service().reset();
        const auto reply = http_request("GET", c.url, {}, std::nullopt, quick());
        ASSERT_TRUE(reply.has_value()) << c.url << ": " << reply.error();
        EXPECT_EQ(service().connect_targets(), Names{"CONNECT api.korvanel.app:443"}) << c.url;
        const auto logged = only_request();
        EXPECT_EQ(logged.host, "api.korvanel.app") << c.url;
        EXPECT_EQ(logged.path, c.path) << c.url;
        EXPECT_EQ(logged.query, c.query) << c.url;
    }
}

TEST_F(NetworkCommands, FetchBinaryAnswersTheBytesWithTheirContentType) {
    struct Case {
        const char* reply;
        const char* content_type;
        std::vector<int> bytes;
        int status;
    };
    const Case cases[] = {
        {R"({"headers":[["Content-Type","image/jpeg"]],"bodyBase64":"/9j/AP8="})",
         "image/jpeg",
         {255, 216, 255, 0, 255},
         200},
        {R"({"status":404,"json":{"e":1}})", "application/json", {'{', '"', 'e', '"', ':', '1', '}'}, 404},
        {R"({"headers":[["Content-Type","text/plain; charset=UTF-8"]],"body":"ab"})",
         "text/plain; charset=UTF-8",
         {'a', 'b'},
         200},
        {R"({"headers":[["Content-Type",""]],"body":"ab"})", "", {'a', 'b'}, 200},
        {R"({"headers":[["X-Other","1"]],"body":"ab"})", "application/octet-stream", {'a', 'b'}, 200},
        {R"({"headers":[["Content-Type","image/p\u00e9g"]],"body":"ab"})", "application/octet-stream", {'a', 'b'}, 200},
        {R"({"headers":[["Content-Type","image/png"]]})", "image/png", {}, 200},
    };
    for (const auto& c : cases) {
        service().reset();
        service().script({{"method", "GET"}, {"path", "/v1/images/*"}, {"replies", {Json::parse(c.reply)}}});
        const auto reply = parse_reply(
            fetch_binary("https://api.korvanel.app/v1/images/abc/thumb", {{"authorization", "Bearer t"}}, quick()));
        Json expected = Json::object();
        expected["status"] = c.status;
        expected["content_type"] = c.content_type;
        expected["bytes"] = c.bytes;
        EXPECT_EQ(reply.dump(), expected.dump()) << c.reply;
        EXPECT_EQ(only_request().values_of("authorization"), Names{"Bearer t"});

        // Asked for base64, the same exchange gives the same status, type and bytes, as text.
        service().reset();
        service().script({{"method", "GET"}, {"path", "/v1/images/*"}, {"replies", {Json::parse(c.reply)}}});
        const auto compact = parse_reply(fetch_binary("https://api.korvanel.app/v1/images/abc/thumb",
                                                      {{"authorization", "Bearer t"}}, quick(), BytesForm::base64));
        std::string body;
        for (const int byte : c.bytes) body.push_back(static_cast<char>(byte));
        expected.erase("bytes");
        expected["bytes_base64"] = base64_encode(body);
        EXPECT_EQ(compact.dump(), expected.dump()) << c.reply;
    }
}

// The form the service must receive for an upload: rebuilt here from the boundary the command chose.
std::string expected_form(const std::string& boundary, const std::vector<std::string>& heads,
                          const std::vector<std::string>& bodies) {
    std::string form;
    for (std::size_t i = 0; i < heads.size(); ++i) {
        form += (i == 0 ? "--" : "\r\n--") + boundary + "\r\n" + heads[i] + "\r\n\r\n" + bodies[i];
    }
    return form + "\r\n--" + boundary + "--\r\n";
}

std::string boundary_of(const LoggedRequest& request) {
    const auto types = request.values_of("content-type");
    if (types.size() != 1 || !types[0].starts_with("multipart/form-data; boundary=")) return {};
    return types[0].substr(std::string_view("multipart/form-data; boundary=").size());
}

TEST_F(NetworkCommands, UploadImageSendsTheImageAndItsIdentifier) {
    const std::string image("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    const std::vector<std::uint8_t> bytes(image.begin(), image.end());
    const std::string token = access_token();
    struct Case {
        std::optional<std::string> id;
        const char* name;
        std::vector<std::string> heads;
        std::vector<std::string> bodies;
    };
    const Case cases[] = {
        {"img-1",
         "photo.png",
         {"Content-Disposition: form-data; name=\"image\"; filename=\"photo.png\"",
          "Content-Disposition: form-data; name=\"id\""},
         {image, "img-1"}},
        {std::nullopt,
         "photo.png",
         {"Content-Disposition: form-data; name=\"image\"; filename=\"photo.png\""},
         {image}},
        {"", "photo.png", {"Content-Disposition: form-data; name=\"image\"; filename=\"photo.png\""}, {image}},
        {" \t\xE3\x80\x80",
         "photo.png",
         {"Content-Disposition: form-data; name=\"image\"; filename=\"photo.png\""},
         {image}},
        {" img-2 ",
         "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE \"1\".png",
         {"Content-Disposition: form-data; name=\"image\"; filename=\"\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE \\\"1\\\".png\"",
          "Content-Disposition: form-data; name=\"id\""},
         {image, " img-2 "}},
        {std::nullopt,
         "a\r\nContent-Type: text/html\\.png",
         {"Content-Disposition: form-data; name=\"image\"; filename=\"a%0D%0AContent-Type: text/html\\\\.png\""},
         {image}},
    };
    std::set<std::string> boundaries;
    for (const auto& c : cases) {
        service().control("DELETE", "/requests");
        const auto reply =
            parse_reply(upload_image("https://api.korvanel.app/v1/images", token, c.name, bytes, c.id, quick()));
        const auto logged = only_request();
        const std::string boundary = boundary_of(logged);
        ASSERT_FALSE(boundary.empty()) << c.name;
        boundaries.insert(boundary);
        EXPECT_EQ(logged.method + " " + logged.path, "POST /v1/images");
        EXPECT_EQ(logged.header_names(), (Names{"Host", "authorization", "content-type", "accept", "Content-Length"}));
        EXPECT_EQ(logged.values_of("authorization"), Names{"Bearer " + token});
        EXPECT_EQ(logged.values_of("content-length"), Names{std::to_string(logged.body.size())});
        EXPECT_TRUE(logged.body == expected_form(boundary, c.heads, c.bodies)) << c.name << "\n" << logged.body;
        // The double reads the form the way a multipart parser does: " img-2 " is no valid id there.
        EXPECT_EQ(reply.at("status"), c.id == " img-2 " ? 400 : 201) << reply.dump();
    }
    EXPECT_EQ(boundaries.size(), std::size(cases));
}

TEST_F(NetworkCommands, UploadFileSendsTheFileWithItsMediaType) {
    const std::vector<std::uint8_t> pdf = {'%', 'P', 'D', 'F', '-', '1', '.', '7', '\n', 0, 255};
    const std::string token = access_token();
    struct Case {
        const char* content_type;
        const char* sent;
    };
    const Case cases[] = {
        {"application/pdf", "application/pdf"},
        {"Application/PDF", "application/pdf"},
        {"text/plain; charset=UTF-8", "text/plain; charset=UTF-8"},
    };
    for (const auto& c : cases) {
        service().control("DELETE", "/requests");
        const auto reply =
            parse_reply(upload_file("https://api.korvanel.app/v1/files", token,
                                    "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.pdf", c.content_type, pdf, quick()));
        EXPECT_EQ(reply.at("status"), 201) << reply.dump();
        const auto logged = only_request();
        const std::string boundary = boundary_of(logged);
        ASSERT_FALSE(boundary.empty());
        const std::string head = std::string(
                                     "Content-Disposition: form-data; name=\"file\"; "
                                     "filename=\"\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.pdf\"\r\nContent-Type: ") +
                                 c.sent;
        EXPECT_TRUE(logged.body == expected_form(boundary, {head}, {std::string(pdf.begin(), pdf.end())}))
            << logged.body;
        const auto stored = Json::parse(reply.at("body").get<std::string>());
        EXPECT_EQ(stored.at("mime"), c.sent);
    }
}

TEST_F(NetworkCommands, UploadsAnswerAnyStatusAndSendAnEmptyTokenAsItIs) {
    service().script(Json::parse(
        R"({"method":"POST","path":"/v1/images","replies":[{"status":401,"json":{"error":"unauthorized"}}]})"));
    const auto reply =
        parse_reply(upload_image("https://api.korvanel.app/v1/images", "", "a.png", {}, std::nullopt, quick()));
    EXPECT_EQ(reply.dump(), R"({"status":401,"body":"{\"error\":\"unauthorized\"}"})");
    const auto logged = only_request();
    // "Bearer " goes out; the server's parser trims the trailing space of a value.
    EXPECT_EQ(logged.values_of("authorization"), Names{"Bearer"});
    const std::string boundary = boundary_of(logged);
    EXPECT_TRUE(logged.body ==
                expected_form(boundary, {"Content-Disposition: form-data; name=\"image\"; filename=\"a.png\""}, {""}));
}

}  // namespace
}  // namespace korvanel::service
