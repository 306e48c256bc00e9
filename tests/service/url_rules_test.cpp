// The URL allow-list, the method rule, the header rule and the reading of header lists.
#include "service/url_rules.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvanel::service {
namespace {

using Prefixes = std::span<const std::string_view>;

struct UrlCase {
    const char* url;
    Prefixes prefixes;
    // The href sent for an admitted URL, or the refusal's text.
    std::string expected;
    bool admitted;
};

std::string outcome(const Result<url::Url>& result) { return result ? result->href() : result.error(); }

TEST(ValidateApiUrl, AdmitsTheServiceHostAndTheCommandsPathsOnly) {
    const UrlCase cases[] = {
        {"https://api.korvanel.app/v1/sync/push", kHttpRequestPrefixes, "https://api.korvanel.app/v1/sync/push", true},
        {"http://api.korvanel.app/v1/sync/push", kHttpRequestPrefixes, "unsupported url", false},
        {"https://other.example/v1/sync/push", kHttpRequestPrefixes, "unsupported url", false},
        {"https://api.korvanel.app/v2/sync", kHttpRequestPrefixes, "unsupported url path", false},
        {"not a url", kHttpRequestPrefixes, "invalid url", false},
        {"", kHttpRequestPrefixes, "invalid url", false},
        {"/v1/notes", kHttpRequestPrefixes, "invalid url", false},
        // The parser lower-cases scheme and host; the path is compared as it stands.
        {"HTTPS://API.KORVANEL.APP/v1/notes", kHttpRequestPrefixes, "https://api.korvanel.app/v1/notes", true},
        {"https://api.korvanel.app/V1/notes", kHttpRequestPrefixes, "unsupported url path", false},
        // Port, user name and password, query and fragment are not looked at.
        {"https://api.korvanel.app:8443/v1/notes", kHttpRequestPrefixes, "https://api.korvanel.app:8443/v1/notes",
         true},
        {"https://api.korvanel.app:443/v1/notes", kHttpRequestPrefixes, "https://api.korvanel.app/v1/notes", true},
        {"https://user:secret@api.korvanel.app/v1/notes", kHttpRequestPrefixes,
         "https://user:secret@api.korvanel.app/v1/notes", true},
        {"https://api.korvanel.app/healthz?probe=1#top", kHttpRequestPrefixes,
         "https://api.korvanel.app/healthz?probe=1#top", true},
        // Hosts in any other form than the service host's own.
        {"https://api.korvanel.app./v1/notes", kHttpRequestPrefixes, "unsupported url", false},
        {"https://127.0.0.1/v1/notes", kHttpRequestPrefixes, "unsupported url", false},
        {"https://0x7f.1/v1/notes", kHttpRequestPrefixes, "unsupported url", false},
        {"https://[::1]/v1/notes", kHttpRequestPrefixes, "unsupported url", false},
        {"https://api.korvanel.app.other.example/v1/", kHttpRequestPrefixes, "unsupported url", false},
        {"https://korvanel.app/v1/notes", kHttpRequestPrefixes, "unsupported url", false},
        {"wss://api.korvanel.app/v1/events", kStreamEventsPrefixes, "unsupported url", false},
        {"https://api.korvanel.app:99999/v1/", kHttpRequestPrefixes, "invalid url", false},
        // Each command's own prefixes.
        {"https://api.korvanel.app/v1/images/abc/thumb", kFetchBinaryPrefixes,
         "https://api.korvanel.app/v1/images/abc/thumb", true},
        {"https://api.korvanel.app/v1/files/abc", kFetchBinaryPrefixes, "https://api.korvanel.app/v1/files/abc", true},
        {"https://api.korvanel.app/v1/images", kFetchBinaryPrefixes, "unsupported url path", false},
        {"https://api.korvanel.app/v1/images", kUploadImagePrefixes, "https://api.korvanel.app/v1/images", true},
        {"https://api.korvanel.app/v1/imagesmore", kUploadImagePrefixes, "https://api.korvanel.app/v1/imagesmore",
         true},
        {"https://api.korvanel.app/v1/files", kUploadFilePrefixes, "https://api.korvanel.app/v1/files", true},
        {"https://api.korvanel.app/v1/images", kUploadFilePrefixes, "unsupported url path", false},
        {"https://api.korvanel.app/v1/events?since=5", kStreamEventsPrefixes,
         "https://api.korvanel.app/v1/events?since=5", true},
        {"https://api.korvanel.app/downloads/setup.exe", kInstallUpdatePrefixes,
         "https://api.korvanel.app/downloads/setup.exe", true},
        {"https://api.korvanel.app/v1/setup.exe", kInstallUpdatePrefixes, "unsupported url path", false},
        {"https://api.korvanel.app/healthzz", kHttpRequestPrefixes, "https://api.korvanel.app/healthzz", true},
        {"https://api.korvanel.app/", kHttpRequestPrefixes, "unsupported url path", false},
        // The path is judged after dot segments are resolved.
        {"https://api.korvanel.app/v1/../downloads/setup.exe", kInstallUpdatePrefixes,
         "https://api.korvanel.app/downloads/setup.exe", true},
        {"https://api.korvanel.app/v1/../downloads/setup.exe", kHttpRequestPrefixes,
         "https://api.korvanel.app/downloads/setup.exe", true},
        {"https://api.korvanel.app/v1/%2e%2E/downloads/x", kInstallUpdatePrefixes,
         "https://api.korvanel.app/downloads/x", true},
        {"https://api.korvanel.app/v1/../../secret", kHttpRequestPrefixes, "unsupported url path", false},
        {"https://api.korvanel.app/downloads/../v1/notes", kInstallUpdatePrefixes, "unsupported url path", false},
        {"https://api.korvanel.app/v1/./notes", kHttpRequestPrefixes, "https://api.korvanel.app/v1/notes", true},
        // A path is percent-encoded before it is compared.
        {"https://api.korvanel.app/v1/a b", kHttpRequestPrefixes, "https://api.korvanel.app/v1/a%20b", true},
        {"https://api.korvanel.app/%76%31/notes", kHttpRequestPrefixes, "unsupported url path", false},
    };
    for (const auto& c : cases) {
        const auto result = validate_api_url(c.url, c.prefixes);
        EXPECT_EQ(result.has_value(), c.admitted) << c.url;
        EXPECT_EQ(outcome(result), c.expected) << c.url;
    }
}

// The host that libcurl finds in a URL text, or nullopt when it cannot parse it.
std::optional<std::string> curl_host(const std::string& text) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* host = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return std::nullopt;
    std::string result(host);
    curl_free(host);
    return result;
}

// Texts that other URL parsers read differently. Whatever passes must reach the service host: the
// href that is sent parses, for the WHATWG parser and for libcurl alike, to the service host.
TEST(ValidateApiUrl, WhatIsSentCannotReachAnotherHost) {
    const char* cases[] = {
        "https://api.korvanel.app\\v1\\@other.example/",
        "https://api.korvanel.app\\@other.example/v1/",
        "https://other.example\\@api.korvanel.app/v1/",
        "https://api.korvanel.app@other.example/v1/",
        "https://api.korvanel.app:443@other.example/v1/",
        "https://other.example#@api.korvanel.app/v1/",
        "https://other.example?@api.korvanel.app/v1/",
        "https://other.example%2F@api.korvanel.app/v1/",
        "https://api.korvanel.app%2Fv1%2F@other.example/v1/",
        "https://api.korvanel.app%2eother.example/v1/",
        "https://api.korva\tnel.app/v1/notes",
        "https://api.korvanel.app/v1/x\r\nHost: other.example",
        " https://api.korvanel.app/v1/notes\n",
        "https:api.korvanel.app/v1/notes",
        "https:\\\\api.korvanel.app\\v1\\notes",
        "https:////api.korvanel.app/v1/notes",
        "https://\\api.korvanel.app/v1/notes",
        "https://@api.korvanel.app/v1/notes",
        "https://:@api.korvanel.app/v1/notes",
        "https://a@b@api.korvanel.app/v1/notes",
        "https://api.korvanel.app/v1/%0d%0aHost:%20other.example",
        "https://api.korvanel.app/v1/..%2f..%2f@other.example/",
        "https://\xEF\xBD\x81pi.korvanel.app/v1/notes",   // a fullwidth "a"
        "https://API.KORVANEL.APP\xE3\x80\x82/v1/notes",  // an ideographic full stop at the end
    };
    for (const char* text : cases) {
        const auto result = validate_api_url(text, kHttpRequestPrefixes);
        if (!result) {
            EXPECT_TRUE(result.error() == "unsupported url" || result.error() == "unsupported url path" ||
                        result.error() == "invalid url")
                << text << ": " << result.error();
            continue;
        }
        const std::string href = result->href();
        EXPECT_EQ(result->hostname(), "api.korvanel.app") << text;
        const auto again = url::parse(href);
        ASSERT_TRUE(again) << href;
        EXPECT_EQ(again->href(), href) << text;
        EXPECT_EQ(curl_host(href), std::optional<std::string>("api.korvanel.app")) << text << " sent as " << href;
        for (char c : href) {
            EXPECT_FALSE(static_cast<unsigned char>(c) <= 0x20 || c == '\\' || c == 0x7F)
                << text << " sent as " << href;
        }
    }
}

TEST(ValidateApiUrl, BackslashesActAsSlashesInWhatIsSent) {
    const auto result = validate_api_url("https://api.korvanel.app\\v1\\@other.example/", kHttpRequestPrefixes);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->href(), "https://api.korvanel.app/v1/@other.example/");
}

TEST(ParseMethod, AcceptsTheFourMethodsExactly) {
    const std::pair<const char*, const char*> cases[] = {
        {"GET", "GET"},
        {"POST", "POST"},
        {"PUT", "PUT"},
        {"DELETE", "DELETE"},
        {"get", "unsupported method"},
        {"Delete", "unsupported method"},
        {"PATCH", "unsupported method"},
        {"HEAD", "unsupported method"},
        {"OPTIONS", "unsupported method"},
        {"", "unsupported method"},
        {"GET ", "unsupported method"},
        {" GET", "unsupported method"},
        {"GE T", "unsupported method"},
    };
    for (const auto& [method, expected] : cases) {
        const auto result = parse_method(method);
        EXPECT_EQ(result ? *result : result.error(), expected) << '"' << method << '"';
    }
}

std::string describe(const std::vector<HeaderPair>& pairs) {
    std::string out;
    for (const auto& pair : pairs) out += "[" + pair.name + "|" + pair.value + "]";
    return out;
}

TEST(ReadHeaderList, ReadsBothFormsAndWordsEachMalformedListAsTheReader) {
    const std::pair<const char*, const char*> cases[] = {
        // Accepted lists, written as [name|value] in order.
        {R"([])", ""},
        {R"([{"name":"Accept","value":"*/*"}])", "[Accept|*/*]"},
        {R"([{"value":"v","name":"n","extra":1}])", "[n|v]"},
        {R"([["accept","text/plain"],{"name":" x ","value":" y "}])", "[accept|text/plain][ x | y ]"},
        // Not an array.
        {R"(null)", "invalid type: null, expected a sequence"},
        {R"({"name":"a","value":"b"})", "invalid type: map, expected a sequence"},
        {R"("accept")", "invalid type: string \"accept\", expected a sequence"},
        {R"(7)", "invalid type: integer `7`, expected a sequence"},
        // Elements of neither form.
        {R"(["accept"])", "invalid type: string \"accept\", expected struct HeaderPair"},
        {R"([null])", "invalid type: null, expected struct HeaderPair"},
        {R"([true])", "invalid type: boolean `true`, expected struct HeaderPair"},
        {R"([1.5])", "invalid type: floating point `1.5`, expected struct HeaderPair"},
        // Objects: name before value, presence before kind.
        {R"([{}])", "missing field `name`"},
        {R"([{"value":"v"}])", "missing field `name`"},
        {R"([{"value":5}])", "missing field `name`"},
        {R"([{"name":"n"}])", "missing field `value`"},
        {R"([{"name":5,"value":"v"}])", "invalid type: integer `5`, expected a string"},
        {R"([{"value":null,"name":false}])", "invalid type: boolean `false`, expected a string"},
        {R"([{"name":"n","value":["v"]}])", "invalid type: sequence, expected a string"},
        {R"([{"name":"n","value":{}}])", "invalid type: map, expected a string"},
        // Arrays: length at least one, first a string, length at least two, second a string, at most two.
        {R"([[]])", "invalid length 0, expected struct HeaderPair with 2 elements"},
        {R"([["accept"]])", "invalid length 1, expected struct HeaderPair with 2 elements"},
        {R"([[1]])", "invalid type: integer `1`, expected a string"},
        {R"([["a",null]])", "invalid type: null, expected a string"},
        {R"([[1,2,3]])", "invalid type: integer `1`, expected a string"},
        {R"([["a",2,3]])", "invalid type: integer `2`, expected a string"},
        {R"([["a","b","c"]])", "invalid length 3, expected fewer elements in array"},
        {R"([["a","b",1,2]])", "invalid length 4, expected fewer elements in array"},
        // Reading stops at the first malformed element.
        {R"([["a","b"],{"name":1},["c"]])", "invalid type: integer `1`, expected a string"},
    };
    for (const auto& [text, expected] : cases) {
        const auto result = read_header_list(Json::parse(text));
        EXPECT_EQ(result ? describe(*result) : result.error(), expected) << text;
    }
}

struct HeaderCase {
    std::vector<HeaderPair> pairs;
    std::string expected;  // the headers sent as [name|value], or the error text
};

TEST(ApplyHeaders, SendsTheThreeNamesLowerCasedAndValuesAsGiven) {
    const std::string nul_value("a\0b", 3);
    const HeaderCase cases[] = {
        {{}, ""},
        {{{" Content-Type ", "application/json"}}, "[content-type|application/json]"},
        {{{"AUTHORIZATION", "Bearer t"}, {"accept", " text/plain"}}, "[authorization|Bearer t][accept| text/plain]"},
        {{{"Accept", "a"}, {"accept", "b"}}, "[accept|a][accept|b]"},
        // Trimming takes Unicode white space too (a no-break space, an ideographic space, a tab).
        {{{"\xC2\xA0"
           "accept\xE3\x80\x80",
           "x"},
          {"\taccept\n", "y"}},
         "[accept|x][accept|y]"},
        // Only ASCII letters are lower-cased, so a Kelvin sign stays and does not match.
        {{{"accept\xE2\x84\xAA", "x"}}, "unsupported header"},
        {{{"accept", "x"}, {"x-other", "y"}}, "unsupported header"},
        {{{"user-agent", "y"}, {"accept", "x"}}, "unsupported header"},
        {{{"content type", "x"}}, "unsupported header"},
        {{{"", "x"}}, "unsupported header"},
        // Values: a tab and characters beyond ASCII pass; other control characters fail.
        {{{"accept", "a\tb"}}, "[accept|a\tb]"},
        {{{"accept", "caf\xC3\xA9"}}, "[accept|caf\xC3\xA9]"},
        {{{"accept", "a\nb"}}, "could not build the request: the value of header accept holds a control character"},
        {{{"accept", "ok"}, {"Authorization", "t\r"}},
         "could not build the request: the value of header authorization holds a control character"},
        {{{"accept", nul_value}}, "could not build the request: the value of header accept holds a control character"},
        {{{"accept", "a\x7F"}}, "could not build the request: the value of header accept holds a control character"},
        // An unsupported name later in the list still decides the answer.
        {{{"accept", "a\nb"}, {"cookie", "c"}}, "unsupported header"},
    };
    for (const auto& c : cases) {
        const auto result = apply_headers(c.pairs);
        EXPECT_EQ(result ? describe(*result) : result.error(), c.expected) << describe(c.pairs);
    }
}

}  // namespace
}  // namespace korvanel::service
