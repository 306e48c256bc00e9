// Conformance of the URL parser with the web-platform-tests URL data files, read as they are.
#include "platform/url/url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace korvanel::url {
namespace {

using nlohmann::json;

json read_data(const std::string& name) {
    std::ifstream file(std::string(KORVANEL_TESTDATA_DIR) + "/url/" + name);
    EXPECT_TRUE(file) << "cannot open " << name;
    return json::parse(file);
}

// Cases whose expected result needs a UTS 46 character table that libidn2 does not have: it refuses
// symbols that UTS 46 admits but IDNA2008 disallows (NV8), and its mapping table predates the
// current one. Keyed by the input exactly as it stands in the data file.
const std::map<std::string, std::string>& libidn2_differences() {
    static const std::string kNv8 = " is valid in UTS 46 (NV8) but disallowed by libidn2's IDNA2008 rules";
    static const std::map<std::string, std::string> differences = {
        {"a\u2020--", "U+2020" + kNv8},
        {"-\u2020", "U+2020" + kNv8},
        {"x01234567890123456789012345678901234567890123456789012345678901\u2020", "U+2020" + kNv8},
        {"www.lookout\u2027net", "U+2027" + kNv8},
        {"\u2665.net", "U+2665" + kNv8},
        {"ftp://%e2%98%83", "U+2603" + kNv8},
        {"https://%e2%98%83", "U+2603" + kNv8},
        {"look\u180Eout.net", "U+180E is ignored by the current UTS 46 table, disallowed in libidn2's"},
        {"look\u206Bout.net", "U+206B is ignored by the current UTS 46 table, disallowed in libidn2's"},
        {"\u04C0.com", "U+04C0 maps to U+04CF in the current UTS 46 table; libidn2's disallows it"},
        {"\U0002F868.com", "U+2F868 maps to U+36FC in the current UTS 46 table; libidn2's disallows it"},
        {"\u2183.com", "U+2183 maps to U+2184 in the current UTS 46 table; libidn2's disallows it"},
        {"\u1E9E.com", "U+1E9E maps to U+00DF in the current UTS 46 table, to \"ss\" in libidn2's"},
        {"\u1E9E.foo.com", "U+1E9E maps to U+00DF in the current UTS 46 table, to \"ss\" in libidn2's"},
    };
    return differences;
}

std::string quoted(const std::string& text) { return json(text).dump(); }

// Collects every mismatch of a data file, so that one run shows them all.
class Failures {
public:
    void add(std::string text) { m_lines.push_back(std::move(text)); }
    void report(const char* file) const {
        std::string all;
        for (const auto& line : m_lines) all += line + "\n";
        EXPECT_TRUE(m_lines.empty()) << m_lines.size() << " failing cases in " << file << ":\n" << all;
    }

private:
    std::vector<std::string> m_lines;
};

// Expected failures are checked too: a case that starts to pass must leave the list.
void settle(Failures& failures, const std::string& key, const std::string& context, bool passed,
            const std::string& detail) {
    const auto& differences = libidn2_differences();
    const auto expected = differences.find(key);
    if (expected == differences.end()) {
        if (!passed) failures.add(context + ": " + detail);
    } else if (passed) {
        failures.add(context + ": listed as a libidn2 difference but passes now");
    }
}

TEST(UrlTestData, EveryCaseParsesAsExpected) {
    Failures failures;
    int checked = 0;
    for (const auto& test : read_data("urltestdata.json")) {
        if (!test.is_object()) continue;
        ++checked;
        const std::string input = test.at("input");
        std::string context = "input " + quoted(input);
        std::optional<Url> base;
        if (!test.at("base").is_null()) {
            const std::string base_text = test.at("base");
            context += " base " + quoted(base_text);
            base = parse(base_text);
            if (!base) {
                failures.add(context + ": the base does not parse");
                continue;
            }
        }
        const auto url = parse(input, base ? &*base : nullptr);
        if (test.value("failure", false)) {
            settle(failures, input, context, !url, url ? "parsed as " + quoted(url->href()) + ", expected failure" : "");
            continue;
        }
        if (!url) {
            settle(failures, input, context, false, "failed to parse, expected " + quoted(test.at("href")));
            continue;
        }
        const std::pair<const char*, std::string> parts[] = {
            {"href", url->href()},         {"protocol", url->protocol()}, {"username", url->username()},
            {"password", url->password()}, {"host", url->host()},         {"hostname", url->hostname()},
            {"port", url->port()},         {"pathname", url->pathname()}, {"search", url->search()},
            {"hash", url->hash()},         {"origin", url->origin()},
        };
        std::string mismatches;
        for (const auto& [name, actual] : parts) {
            if (!test.contains(name)) continue;
            const std::string expected = test.at(name);
            if (actual != expected) mismatches += std::string(" ") + name + " " + quoted(actual) + " != " + quoted(expected);
        }
        settle(failures, input, context, mismatches.empty(), mismatches);
    }
    EXPECT_GT(checked, 0);
    failures.report("urltestdata.json");
}

// Each host goes through the URL parser inside "https://HOST/x", and through domain to ASCII alone.
TEST(ToAsciiData, EveryHostSerialisesAsExpected) {
    Failures failures;
    for (const auto& test : read_data("toascii.json")) {
        if (!test.is_object()) continue;
        const std::string input = test.at("input");
        const bool expect_failure = test.at("output").is_null();
        const std::string expected = expect_failure ? "" : test.at("output").get<std::string>();
        const std::string context = "host " + quoted(input);

        const auto url = parse("https://" + input + "/x");
        const bool url_passed = expect_failure ? !url : url && url->host() == expected && url->hostname() == expected &&
                                                            url->pathname() == "/x";
        settle(failures, input, context + " in a URL", url_passed,
               url ? "host " + quoted(url->host()) + ", expected " + (expect_failure ? "failure" : quoted(expected))
                   : "failed, expected " + quoted(expected));

        const auto ascii = domain_to_ascii(input);
        const bool direct_passed = expect_failure ? !ascii : ascii == expected;
        settle(failures, input, context + " by domain to ASCII", direct_passed,
               ascii ? quoted(*ascii) + ", expected " + (expect_failure ? "failure" : quoted(expected))
                     : "failed, expected " + quoted(expected));
    }
    failures.report("toascii.json");
}

// The UTF-8 column: the query and the fragment of a special URL encode the input the same way.
TEST(PercentEncodingData, QueryAndFragmentEncodeAsUtf8) {
    Failures failures;
    for (const auto& test : read_data("percent-encoding.json")) {
        if (!test.is_object()) continue;
        const std::string input = test.at("input");
        const std::string expected = test.at("output").at("utf-8");
        const auto url = parse("https://doesnotmatter.invalid/?" + input + "#" + input);
        if (!url) {
            failures.add("input " + quoted(input) + ": failed to parse");
        } else if (url->search() != "?" + expected || url->hash() != "#" + expected) {
            failures.add("input " + quoted(input) + ": search " + quoted(url->search()) + " hash " +
                         quoted(url->hash()) + ", expected " + quoted(expected));
        }
    }
    failures.report("percent-encoding.json");
}

// The URL standard turns off the hyphen and DNS length rules, which libidn2 always applies; Unicode
// labels that break only those rules still convert. Expected values are RFC 3492 encodings.
TEST(DomainToAscii, HyphenAndLengthRulesDoNotApply) {
    const std::string long_ascii(70, 'x');
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"ab--\u00DF", "xn--ab---yna"},
        {"-\u00DF", "xn----qfa"},
        {"\u00DF-", "xn----pfa"},
        {"-\u00DF.-x", "xn----qfa.-x"},
        {"\uFF21\uFF22--\u00DF", "xn--ab---yna"},  // fullwidth letters are mapped in the pieces too
        {long_ascii + "\u00DF", "xn--" + long_ascii + "-ztf"},
        // A right-to-left label that ends in a hyphen breaks the bidi rule, which still applies.
        {"\u0644-", std::nullopt},
        // A label whose "xn--" text decodes to something that is not a valid label.
        {"xn--a.\u00DF", std::nullopt},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(domain_to_ascii(input), expected) << quoted(input);
    }
}

}  // namespace
}  // namespace korvanel::url
