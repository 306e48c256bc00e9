// The HTTPS client on the wire, against the local service double through its CONNECT proxy.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/http/client.hpp"
#include "support/service_double.hpp"

namespace korvanel::http {
namespace {

using namespace std::chrono_literals;
using testing::LoggedRequest;
using testing::ScopedEnv;
using Names = std::vector<std::string>;

// The span points into the caller's text and owns nothing, so the text has to outlive the request
// built from it. Literals do; local strings such as the large and binary bodies below must be
// declared before the requests that use them.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The double reads header values as Latin-1; this gives back the bytes that were sent.
std::string latin1_bytes(const std::string& utf8) {
    // Each character from U+0080 to U+00FF takes two bytes in UTF-8, and the loop folds such a
    // pair back into one byte; ASCII passes through as it is.
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (i + 1 < utf8.size()) {
            // The lead byte gives the top two bits and the next byte the low six. A sent 0xD1 is
            // read as U+00D1 and arrives here as C3 91: (0xC3 & 0x03) << 6 is 0xC0, 0x91 & 0x3F is
            // 0x11, together 0xD1. The increment inside the expression consumes the second byte,
            // and a lead byte at the very end of the text is dropped.
            out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        }
    }
    return out;
}

class ClientWire : public testing::WireTest {
protected:
    // Each call builds its own client and lets it go after one fetch. The first limit bounds
    // connecting, the second the whole exchange; nullopt in second place means no total limit. A
    // failed create comes back through the same Result as a failed fetch, so tests see either as
    // an error text.
    static Result<Response> send(const Request& request, Limits limits = {8s, 35s}) {
        auto client = Client::create(settings(limits));
        if (!client) return fail(client.error());
        return client->fetch(request);
    }
    // The count is checked with EXPECT, which lets the test go on, so an empty log has to yield a
    // blank record here instead of calling front() on an empty vector. Tests that loop must reset
    // the service before each round, or earlier requests would be counted too.
    static LoggedRequest only_request() {
        const auto requests = service().requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? LoggedRequest{} : requests.front();
    }
};

TEST_F(ClientWire, SendsExactlyTheRequestItIsGiven) {
    // The body is 2097155 bytes long, which is also the Content-Length expected for it below.
    const std::string large(2 * 1024 * 1024 + 3, 'q');
    // The length is given because the text starts with a NUL; without it the string would end up
    // empty. The CR LF in the middle would show any handling of the body as text.
    const std::string binary("\x00\xFF\r\n\x7F", 5);
    // The names are the complete list of headers in the order sent, so an extra, missing or moved
    // header fails the case. The values cover just the headers whose content matters to that case.
    struct Case {
        const char* what;
        Request request;
        std::string line;
        Names names;
        std::vector<std::pair<std::string, Names>> values;
        std::string body;
    };
    // The lists of names show the order on the wire: Host first, then the caller's headers as
    // given, then the default accept if the caller set none, and Content-Length last. The body is
    // optional on purpose: nullopt sends no length at all, while an empty BodyPieces sends
    // Content-Length: 0.
    const std::vector<Case> cases = {
        {"a bare GET: Host and the default accept, nothing else",
         {"GET", "https://api.korvanel.app/v1/a?x=1&y", {}, std::nullopt},
         "GET /v1/a?x=1&y",
         {"Host", "accept"},
         {{"accept", {"*/*"}}},
         ""},
        {"the page's accept replaces the default one",
         {"GET", "https://api.korvanel.app/v1/a", {{"accept", "application/json"}}, std::nullopt},
         "GET /v1/a",
         {"Host", "accept"},
         {{"accept", {"application/json"}}},
         ""},
        {"two accept headers go out as two, in order",
         {"GET", "https://api.korvanel.app/v1/a", {{"accept", "a/1"}, {"accept", "b/2"}}, std::nullopt},
         "GET /v1/a",
         {"Host", "accept", "accept"},
         {{"accept", {"a/1", "b/2"}}},
         ""},
        {"an empty value is sent empty, not dropped",
         {"GET", "https://api.korvanel.app/v1/a", {{"accept", ""}, {"authorization", ""}}, std::nullopt},
         "GET /v1/a",
         {"Host", "accept", "authorization"},
         {{"accept", {""}}, {"authorization", {""}}},
         ""},
        {"a JSON POST carries only the page's content type",
         {"POST",
          "https://api.korvanel.app/v1/sync/push",
          {{"content-type", "application/json"}, {"authorization", "Bearer t"}},
          BodyPieces{bytes_of("{\"a\":1}")}},
         "POST /v1/sync/push",
         {"Host", "content-type", "authorization", "accept", "Content-Length"},
         {{"content-type", {"application/json"}}, {"Content-Length", {"7"}}},
         "{\"a\":1}"},
        {"a body without a content type gets none from the client",
         {"POST", "https://api.korvanel.app/v1/a", {}, BodyPieces{bytes_of("a=b")}},
         "POST /v1/a",
         {"Host", "accept", "Content-Length"},
         {},
         "a=b"},
        {"a large body goes at once, without Expect: 100-continue",
         {"PUT", "https://api.korvanel.app/v1/a", {}, BodyPieces{bytes_of(large)}},
         "PUT /v1/a",
         {"Host", "accept", "Content-Length"},
         {{"Content-Length", {std::to_string(large.size())}}},
         large},
        {"a body in pieces arrives joined, byte for byte",
         {"POST",
          "https://api.korvanel.app/v1/a",
          {},
          BodyPieces{bytes_of("head|"), bytes_of(binary), bytes_of("|tail")}},
         "POST /v1/a",
         {"Host", "accept", "Content-Length"},
         {},
         "head|" + binary + "|tail"},
        {"an empty body is an empty body",
         {"POST", "https://api.korvanel.app/v1/a", {}, BodyPieces{}},
         "POST /v1/a",
         {"Host", "accept", "Content-Length"},
         {{"Content-Length", {"0"}}},
         ""},
        {"no body means no length either",
         {"DELETE", "https://api.korvanel.app/v1/notes/1", {}, std::nullopt},
         "DELETE /v1/notes/1",
         {"Host", "accept"},
         {},
         ""},
        {"a GET may carry a body",
         {"GET", "https://api.korvanel.app/v1/a", {}, BodyPieces{bytes_of("x")}},
         "GET /v1/a",
         {"Host", "accept", "Content-Length"},
         {},
         "x"},
        {"an explicit default port is not sent",
         {"GET", "https://api.korvanel.app:443/v1/a", {}, std::nullopt},
         "GET /v1/a",
         {"Host", "accept"},
         {{"Host", {"api.korvanel.app"}}},
         ""},
    };
    for (const auto& c : cases) {
        service().reset();
        const auto response = send(c.request);
        ASSERT_TRUE(response.has_value()) << c.what << ": " << response.error();
        const auto logged = only_request();
        // The service logs path and query apart, so the line is put together again, with a
        // question mark only where there is a query: "GET", "/v1/a" and "x=1&y" become "GET
        // /v1/a?x=1&y".
        EXPECT_EQ(logged.method + " " + logged.path + (logged.query.empty() ? "" : "?" + logged.query), c.line)
            << c.what;
        EXPECT_EQ(logged.http_version, "1.1") << c.what;
        EXPECT_EQ(logged.header_names(), c.names) << c.what;
        for (const auto& [name, values] : c.values) EXPECT_EQ(logged.values_of(name), values) << c.what << " " << name;
        // The sizes are compared first because a mismatch there prints two short numbers. The
        // contents are then compared as a plain truth value, which keeps two megabytes out of the
        // failure output.
        EXPECT_EQ(logged.body.size(), c.body.size()) << c.what;
        EXPECT_TRUE(logged.body == c.body) << c.what;
    }
}

TEST_F(ClientWire, SendsValuesBeyondAsciiAsTheirUtf8Bytes) {
    // The eight bytes after "Bearer " are four two-byte UTF-8 characters. The service sees them as
    // eight Latin-1 characters, so the logged value equals this one only after latin1_bytes has
    // turned it back.
    const std::string value = "Bearer \xD1\x82\xD0\xB5\xD1\x81\xD1\x82";
    ASSERT_TRUE(send({"GET", "https://api.korvanel.app/v1/a", {{"authorization", value}}, std::nullopt}).has_value());
    const auto values = only_request().values_of("authorization");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(latin1_bytes(values[0]), value);
}

TEST_F(ClientWire, RefusesAControlCharacterInAValueBeforeSendingAnything) {
    // The third value needs its explicit length to keep the NUL inside it. The last one holds DEL,
    // 0x7F, which lies above the printable range and would slip past a check for bytes below 0x20
    // alone.
    for (const std::string& value :
         {std::string("a\r\nX-Injected: 1"), std::string("a\nb"), std::string("a\0b", 3), std::string("a\x7F")}) {
        const auto response = send({"GET", "https://api.korvanel.app/v1/a", {{"authorization", value}}, std::nullopt});
        ASSERT_FALSE(response.has_value());
        // The message names the header but does not repeat its value, so a token in authorization
        // stays out of error texts.
        EXPECT_EQ(response.error(),
                  "could not build the request: the value of header authorization holds a control character");
    }
    // The log is not reset inside the loop, so these two checks cover all four values at once. The
    // empty list of CONNECT targets shows that the refusal came before a tunnel was asked for, not
    // merely before the request was written.
    EXPECT_TRUE(service().requests().empty());
    EXPECT_TRUE(service().connect_targets().empty());
}

TEST_F(ClientWire, OffersOnlyHttp11ToAServerThatPrefersH2) {
    ASSERT_TRUE(send({"GET", "https://api.korvanel.app/healthz", {}, std::nullopt}).has_value());
    const auto connections = service().tls_log();
    ASSERT_EQ(connections.size(), 1u);
    // The whole ALPN list is compared, so offering h2 next to http/1.1 would fail here even if the
    // server then settled on http/1.1.
    EXPECT_EQ(connections[0].at("alpnOffered"), Json::parse(R"(["http/1.1"])"));
    EXPECT_EQ(connections[0].at("alpn"), "http/1.1");
    EXPECT_EQ(connections[0].at("servername"), "api.korvanel.app");
    const std::string protocol = connections[0].at("protocol");
    EXPECT_TRUE(protocol == "TLSv1.3" || protocol == "TLSv1.2") << protocol;
    EXPECT_EQ(only_request().http_version, "1.1");
    // One entry means one tunnel, asked for by host name and with the port written out, although
    // the URL leaves the port to its default.
    EXPECT_EQ(service().connect_targets(), Names{"CONNECT api.korvanel.app:443"});
}

TEST_F(ClientWire, TakesTheStatusAndHeadOfTheServiceNotOfTheProxy) {
    // The proxy answers CONNECT with a head of its own before the service's head arrives on the
    // same connection. The 404 here tells the two apart, since a tunnel that opened was answered
    // with a 2xx status.
    service().script(Json::parse(R"({"method":"GET","path":"/v1/a","replies":[{"status":404,
        "headers":[["Content-Type","image/png"],["Content-Type","text/plain"]],"body":"missing"}]})"));
    const auto response = send({"GET", "https://api.korvanel.app/v1/a", {}, std::nullopt});
    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ(response->head.status, 404);
    // Of two Content-Type headers the first one counts.
    EXPECT_EQ(response->head.content_type, "image/png");
    EXPECT_EQ(response->body, "missing");
}

TEST_F(ClientWire, DeliversEncodedBodiesAsReceived) {
    // The length of 25 is given because the bytes contain NULs. They travel in the script as
    // base64, since JSON strings cannot carry arbitrary bytes.
    const std::string gzip(
        "\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03\xCB\x48\xCD\xC9\xC9\x07\x00\x86\xA6\x10\x36\x05\x00\x00\x00", 25);
    service().script({{"method", "GET"},
                      {"path", "/v1/a"},
                      {"replies",
                       {{{"headers", {{"Content-Encoding", "gzip"}, {"Content-Type", "text/plain"}}},
                         {"bodyBase64", testing::base64_encode(gzip)}}}}});
    const auto response = send({"GET", "https://api.korvanel.app/v1/a", {}, std::nullopt});
    ASSERT_TRUE(response.has_value()) << response.error();
    // The body stays compressed even though the reply declares gzip. A client that decoded it
    // would hand out other bytes under a Content-Encoding that no longer fits them.
    EXPECT_TRUE(response->body == gzip);
    EXPECT_TRUE(only_request().values_of("accept-encoding").empty());
}

TEST_F(ClientWire, FollowsTenRedirectsAndFailsOnTheEleventh) {
    // Both rounds end after eleven requests, hop/0 to hop/10. With 10 hops the eleventh reply is
    // the 200; with 11 it is one more redirect, to hop/11, which is refused before it is
    // requested. That is why the error names hop/10 as the place the redirect came from.
    for (const int hops : {10, 11}) {
        service().reset();
        Json replies = Json::array();
        for (int i = 1; i <= hops; ++i)
            replies.push_back({{"status", 302}, {"location", "/v1/hop/" + std::to_string(i)}});
        // The replies are used up in order, one for each request under the wildcard path, so this
        // one is reached only when all the redirects before it were followed.
        replies.push_back({{"status", 200}, {"body", "landed"}});
        service().script({{"method", "GET"}, {"path", "/v1/hop/*"}, {"replies", replies}});
        const auto response = send({"GET", "https://api.korvanel.app/v1/hop/0", {}, std::nullopt});
        if (hops == 10) {
            ASSERT_TRUE(response.has_value()) << response.error();
            EXPECT_EQ(response->body, "landed");
            EXPECT_EQ(service().requests().size(), 11u);
        } else {
            ASSERT_FALSE(response.has_value());
            EXPECT_EQ(response.error(),
                      "could not follow the redirect from https://api.korvanel.app/v1/hop/10: more than 10 redirects "
                      "in a row");
            EXPECT_EQ(service().requests().size(), 11u);
        }
    }
}

TEST_F(ClientWire, DropsAuthorizationWhenARedirectChangesHostOrPort) {
    struct Case {
        const char* location;
        std::string landed_host;
        Names authorization;
    };
    // The third row shows that hosts are compared without regard to case and that :443 equals no
    // port at all, so the header stays. Another host name under the same domain, or the same host
    // on port 8443, counts as a change and loses it.
    const Case cases[] = {
        {"/v1/landed", "api.korvanel.app", {"Bearer secret"}},
        {"https://api.korvanel.app/v1/landed", "api.korvanel.app", {"Bearer secret"}},
        {"https://API.korvanel.app:443/v1/landed", "API.korvanel.app", {"Bearer secret"}},
        {"https://cdn.korvanel.app/v1/landed", "cdn.korvanel.app", {}},
        {"https://api.korvanel.app:8443/v1/landed", "api.korvanel.app:8443", {}},
    };
    for (const auto& c : cases) {
        service().reset();
        service().script(
            {{"method", "GET"}, {"path", "/v1/start"}, {"replies", {{{"status", 302}, {"location", c.location}}}}});
        const auto response = send({"GET",
                                    "https://api.korvanel.app/v1/start",
                                    {{"authorization", "Bearer secret"}, {"accept", "application/json"}},
                                    std::nullopt});
        ASSERT_TRUE(response.has_value()) << c.location << ": " << response.error();
        const auto requests = service().requests();
        ASSERT_EQ(requests.size(), 2u) << c.location;
        EXPECT_EQ(requests[0].values_of("authorization"), Names{"Bearer secret"});
        EXPECT_EQ(requests[1].path, "/v1/landed") << c.location;
        // The Host header keeps the spelling of the Location, capitals included, but leaves out
        // the default port; 8443 remains visible.
        EXPECT_EQ(requests[1].host, c.landed_host) << c.location;
        EXPECT_EQ(requests[1].values_of("authorization"), c.authorization) << c.location;
        // The other headers of the page survive a change of host; the drop is limited to
        // authorization.
        EXPECT_EQ(requests[1].values_of("accept"), Names{"application/json"}) << c.location;
    }
}

TEST_F(ClientWire, OnceDroppedAuthorizationStaysDroppedOnTheWayBack) {
    service().script(Json::parse(R"([
        {"method":"GET","path":"/v1/start","replies":[{"status":302,"location":"https://cdn.korvanel.app/v1/away"}]},
        {"method":"GET","path":"/v1/away","replies":[{"status":302,"location":"https://api.korvanel.app/v1/back"}]}])"));
    ASSERT_TRUE(send({"GET", "https://api.korvanel.app/v1/start", {{"authorization", "Bearer secret"}}, std::nullopt}));
    const auto requests = service().requests();
    // The way is api, cdn, api. The third request goes to the host that was first given the
    // header, so comparing each target with the original URL would send it again; the drop has to
    // last for the rest of the chain.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].path, "/v1/back");
    EXPECT_TRUE(requests[2].values_of("authorization").empty());
}

TEST_F(ClientWire, KeepsNoCookieFromOneRequestToTheNext) {
    // The cookie has Path=/ and the redirect stays on the same host, so a client with a cookie
    // store would have to send it with the second request.
    service().script(Json::parse(R"({"method":"GET","path":"/v1/start","replies":[
        {"status":302,"location":"/v1/landed","headers":[["Set-Cookie","session=abc; Path=/"]]}]})"));
    ASSERT_TRUE(send({"GET", "https://api.korvanel.app/v1/start", {}, std::nullopt}).has_value());
    const auto requests = service().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].values_of("cookie").empty());
}

TEST_F(ClientWire, RefusesARedirectToPlainHttp) {
    service().script({{"method", "GET"},
                      {"path", "/v1/start"},
                      {"replies", {{{"status", 301}, {"location", "http://api.korvanel.app/v1/landed"}}}}});
    const auto response =
        send({"GET", "https://api.korvanel.app/v1/start", {{"authorization", "Bearer secret"}}, std::nullopt});
    ASSERT_FALSE(response.has_value());
    // The fetch fails instead of handing the 301 to the caller, and the message gives both ends of
    // the redirect.
    EXPECT_EQ(response.error(),
              "could not follow the redirect from https://api.korvanel.app/v1/start: the target "
              "http://api.korvanel.app/v1/landed is not https");
    const auto requests = service().requests();
    ASSERT_EQ(requests.size(), 1u);
    // The single CONNECT belongs to the first request; no second tunnel was opened for the refused
    // target.
    EXPECT_EQ(service().connect_targets(), Names{"CONNECT api.korvanel.app:443"});
}

TEST_F(ClientWire, ChangesMethodAndBodyOnRedirectsTheWayBrowsersDo) {
    struct Case {
        const char* method;
        int status;
        const char* then_method;
        bool body_kept;
    };
    // On 301 and 302 a POST turns into a GET but a PUT stays a PUT; on 303 all the methods listed
    // turn into GET; 307 and 308 keep the method. The body follows the method: kept where the
    // method is kept, gone where it changes.
    const Case cases[] = {
        {"POST", 301, "GET", false}, {"POST", 302, "GET", false},   {"POST", 303, "GET", false},
        {"PUT", 303, "GET", false},  {"DELETE", 303, "GET", false}, {"POST", 307, "POST", true},
        {"POST", 308, "POST", true}, {"PUT", 302, "PUT", true},     {"PUT", 307, "PUT", true},
    };
    for (const auto& c : cases) {
        service().reset();
        service().script({{"method", c.method},
                          {"path", "/v1/start"},
                          {"replies", {{{"status", c.status}, {"location", "/v1/landed"}}}}});
        const auto response = send({c.method,
                                    "https://api.korvanel.app/v1/start",
                                    {{"content-type", "application/json"}},
                                    BodyPieces{bytes_of("{\"n\":1}")}});
        ASSERT_TRUE(response.has_value()) << c.method << " " << c.status << ": " << response.error();
        const auto requests = service().requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].method, c.then_method) << c.method << " " << c.status;
        EXPECT_EQ(requests[1].body, c.body_kept ? "{\"n\":1}" : "") << c.method << " " << c.status;
        // When the body goes, the headers describing it must go too, or the GET would announce
        // JSON content, and a length, that never comes.
        EXPECT_EQ(requests[1].values_of("content-type").size(), c.body_kept ? 1u : 0u) << c.method << " " << c.status;
        EXPECT_EQ(requests[1].values_of("content-length").size(), c.body_kept ? 1u : 0u) << c.method << " " << c.status;
    }
}

TEST_F(ClientWire, AnswersRedirectsItDoesNotFollow) {
    // Both replies carry a Location, so it is the status alone that keeps them from being
    // followed. They come back as ordinary responses, not as errors.
    for (const int status : {300, 304}) {
        service().reset();
        service().script({{"method", "GET"},
                          {"path", "/v1/start"},
                          {"replies", {{{"status", status}, {"location", "/v1/landed"}}}}});
        const auto response = send({"GET", "https://api.korvanel.app/v1/start", {}, std::nullopt});
        ASSERT_TRUE(response.has_value()) << status;
        EXPECT_EQ(response->head.status, status);
        EXPECT_EQ(service().requests().size(), 1u);
    }
    service().reset();
    // A 302 without a Location has nowhere to go and is likewise handed to the caller as it is.
    service().script(Json::parse(R"({"method":"GET","path":"/v1/start","replies":[{"status":302}]})"));
    const auto response = send({"GET", "https://api.korvanel.app/v1/start", {}, std::nullopt});
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->head.status, 302);
}

TEST_F(ClientWire, TellsSendingFailuresFromBodyFailures) {
    struct Case {
        const char* reply;
        const char* prefix;
    };
    // The first reply breaks the connection before any head, the second after a head and two
    // chunks. The point where the head has arrived divides the two messages. Only the start is
    // compared, since the rest depends on the cause reported.
    const Case cases[] = {
        {R"({"drop":true})", "could not send the request to https://api.korvanel.app/v1/a: "},
        {R"({"chunks":["part one,","part two"],"drop":"after-body"})",
         "could not read the response body from https://api.korvanel.app/v1/a: "},
    };
    for (const auto& c : cases) {
        service().reset();
        service().script({{"method", "GET"}, {"path", "/v1/a"}, {"replies", {Json::parse(c.reply)}}});
        const auto response = send({"GET", "https://api.korvanel.app/v1/a", {}, std::nullopt});
        ASSERT_FALSE(response.has_value()) << c.reply;
        EXPECT_TRUE(response.error().starts_with(c.prefix)) << response.error();
    }
}

TEST_F(ClientWire, ATrickledBodyFailsWhenTheTotalLimitPasses) {
    Json chunks = Json::array();
    // Bytes keep coming every 100 ms, so a limit that started anew with each chunk would never end
    // this body; only one measured over the whole exchange does.
    for (int i = 0; i < 40; ++i) chunks.push_back("x");
    service().script(
        {{"method", "GET"}, {"path", "/v1/slow"}, {"replies", {{{"chunks", chunks}, {"chunkDelayMs", 100}}}}});
    const auto started = std::chrono::steady_clock::now();
    const auto response = send({"GET", "https://api.korvanel.app/v1/slow", {}, std::nullopt}, {5s, 800ms});
    const auto spent = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(response.has_value());
    EXPECT_TRUE(
        response.error().starts_with("could not read the response body from https://api.korvanel.app/v1/slow: "))
        << response.error();
    // Well before the four seconds that the whole body takes: the limit ended it. The client counts its limit in
    // whole milliseconds from its own clock, so it may end a fraction of one before ours says 800 ms.
    EXPECT_GE(spent, 790ms);
    EXPECT_LT(spent, 3s);
}

TEST_F(ClientWire, ALateHeadFailsAtTheTotalLimitAsASendingFailure) {
    // The service holds back even the head for three seconds, far past the total limit of 500 ms.
    // The same limit that gives a body failure in the trickled case gives a sending failure here,
    // because no head has been seen yet.
    service().script(Json::parse(R"({"method":"GET","path":"/v1/late","replies":[{"delayMs":3000,"body":"late"}]})"));
    const auto response = send({"GET", "https://api.korvanel.app/v1/late", {}, std::nullopt}, {5s, 500ms});
    ASSERT_FALSE(response.has_value());
    EXPECT_TRUE(response.error().starts_with("could not send the request to https://api.korvanel.app/v1/late: "))
        << response.error();
}

TEST_F(ClientWire, NoTotalLimitLetsASlowBodyFinish) {
    service().script(
        Json::parse(R"({"method":"GET","path":"/v1/slow","replies":[{"chunks":["a","b","c"],"chunkDelayMs":400}]})"));
    // Two pauses of 400 ms between the chunks already exceed the connect limit of 300 ms, so the
    // body can finish only if that limit stops counting once the connection stands.
    const auto response = send({"GET", "https://api.korvanel.app/v1/slow", {}, std::nullopt}, {300ms, std::nullopt});
    ASSERT_TRUE(response.has_value()) << response.error();
    EXPECT_EQ(response->body, "abc");
}

// A proxy that takes the connection and never answers CONNECT.
class SilentProxy {
public:
    // The socket listens but accept is never called. The kernel completes the TCP handshake on its
    // own and parks the connection in the backlog, so a client believes it is connected, sends
    // CONNECT and waits. The checks are EXPECT because a fatal assertion cannot be used in a
    // constructor.
    SilentProxy() {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(m_socket, 8), 0);
        socklen_t size = sizeof address;
        // The address was bound with port 0, which lets the kernel choose a free port; getsockname
        // reads back which one it was, so that url() can name it.
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~SilentProxy() { close(m_socket); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_socket = -1;
    int m_port = 0;
};

TEST_F(ClientWire, ACONNECTThatNeverAnswersFailsAtTheConnectLimit) {
    const SilentProxy silent;
    const ScopedEnv proxy("HTTPS_PROXY", silent.url());
    const auto started = std::chrono::steady_clock::now();
    // TCP itself connects at once, so the limit of 500 ms has to cover the proxy's answer to
    // CONNECT as well.
    const auto response = send({"GET", "https://api.korvanel.app/healthz", {}, std::nullopt}, {500ms, 20s});
    const auto spent = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(response.has_value());
    EXPECT_TRUE(response.error().starts_with("could not send the request to https://api.korvanel.app/healthz: "))
        << response.error();
    EXPECT_GE(spent, 500ms);
    // Ten seconds is half the total limit of 20, so staying below it shows that the connect limit
    // ended the wait and not the total one.
    EXPECT_LT(spent, 10s);
}

TEST_F(ClientWire, AStreamWithoutTotalLimitStillHasAConnectLimit) {
    const SilentProxy silent;
    const ScopedEnv proxy("HTTPS_PROXY", silent.url());
    // With nullopt as the total limit nothing but the connect limit can end this call; if it left
    // out the proxy's answer, the test would hang.
    const auto response = send({"GET", "https://api.korvanel.app/v1/events", {}, std::nullopt}, {500ms, std::nullopt});
    ASSERT_FALSE(response.has_value());
    EXPECT_TRUE(response.error().starts_with("could not send the request to ")) << response.error();
}

// The roots are fixed when the program is built: nothing that names a CA at run time widens them.
class ReleaseRoots : public testing::WireTest {};

TEST_F(ReleaseRoots, RefuseTheTestAuthorityWhereverTheSystemWouldFindIt) {
    namespace fs = std::filesystem;
    const std::string ca_file = service().info().at("caFile");
    // The process id in the name keeps test processes running at the same time from sharing one
    // directory.
    const fs::path store = fs::temp_directory_path() / ("kv-store-" + std::to_string(getpid()));
    fs::create_directories(store);
    fs::copy_file(ca_file, store / "test-ca.pem", fs::copy_options::overwrite_existing);
    // OpenSSL looks up certificates in a directory by file names made from a hash of the subject.
    // Without this step the copied file would not be found there, and the refusal below would
    // prove nothing about SSL_CERT_DIR.
    ASSERT_EQ(std::system(("openssl rehash " + store.string() + " 2>/dev/null").c_str()), 0);

    const ScopedEnv cert_file("SSL_CERT_FILE", ca_file);
    const ScopedEnv cert_dir("SSL_CERT_DIR", store.string());
    const ScopedEnv curl_bundle("CURL_CA_BUNDLE", ca_file);
    const Request request{"GET", "https://api.korvanel.app/healthz", {}, std::nullopt};
    // The program's roots start with the release roots, so a difference in size means that the
    // build added some.
    const bool carries_test_root = program_roots().size() != release_roots().size();
    // A program built with added roots could rightly accept the service, so in that case the
    // release set is tried twice; otherwise both sets have to refuse.
    for (const auto& roots : {RootStore::release(), carries_test_root ? RootStore::release() : RootStore::program()}) {
        auto client = Client::create(Settings{{8s, 35s}, roots});
        ASSERT_TRUE(client.has_value());
        const auto response = client->fetch(request);
        ASSERT_FALSE(response.has_value());
        // The SSL at the end of the prefix ties the failure to the TLS handshake; a proxy or a
        // service that is down would fail with the same opening words but another cause.
        EXPECT_TRUE(response.error().starts_with("could not send the request to https://api.korvanel.app/healthz: SSL"))
            << response.error();
    }
    // This has to come before the trusting client below, whose request does get through to the
    // service.
    EXPECT_TRUE(service().requests().empty());

    // The same request with the authority among the roots goes through: the refusal was the roots'.
    auto trusting = Client::create(settings());
    ASSERT_TRUE(trusting.has_value());
    EXPECT_TRUE(trusting->fetch(request).has_value());
    fs::remove_all(store);
}

TEST(BuiltInRoots, AreTheMozillaSetAndWhatTheBuildAdded) {
    const std::string_view release = release_roots();
    std::size_t count = 0;
    // Each PEM certificate has one BEGIN line, so counting those counts the certificates.
    // Searching on from at + 1 steps past the marker just found; from at itself the loop would
    // find the same one forever.
    for (auto at = release.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
         at = release.find("-----BEGIN CERTIFICATE-----", at + 1)) {
        ++count;
    }
    // A lower bound is enough to notice an empty or cut set and still lets the set change in size.
    EXPECT_GT(count, 100u);
    // What the build adds must follow the release roots unchanged; the size comparison in the test
    // above relies on this.
    EXPECT_TRUE(program_roots().starts_with(release));
    EXPECT_NE(RootStore::program(), nullptr);
    EXPECT_NE(RootStore::release(), nullptr);
    // Text without a certificate is an error and not an empty store, so a wrong input shows up
    // here and not later as a failure of each connection.
    EXPECT_EQ(RootStore::from_pem("no certificate here").error(), "no root certificate in the given set");
}

}  // namespace
}  // namespace korvanel::http
