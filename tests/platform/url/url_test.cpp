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
    std::ifstream file(std::string(KORVANEL_SOURCE_DIR) + "/tests/platform/url/data/" + name);
    EXPECT_TRUE(file) << "cannot open " << name;
    return json::parse(file);
}

// Cases whose expected result this parser does not reach, each with its reason; keyed by the input
// exactly as it stands in the data file. The data follows the UTS 46 table of Unicode 15.1, which
// made every default-ignorable code point ignored and maps a few capitals that were disallowed;
// Debian 12's ICU 72 carries the table of Unicode 15.0. A newer ICU passes them.
const std::map<std::string, std::string>& known_differences() {
    static const std::string kTable = " in the Unicode 15.1 UTS 46 table; ICU 72's Unicode 15.0 table ";
    static const std::map<std::string, std::string> differences = {
        {"look\u180Eout.net", "U+180E is ignored" + kTable + "disallows it"},
        {"look\u206Bout.net", "U+206B is ignored" + kTable + "disallows it"},
        {"\u04C0.com", "U+04C0 maps to U+04CF" + kTable + "disallows it"},
        {"\U0002F868.com", "U+2F868 maps to U+36FC" + kTable + "disallows it"},
        {"\u2183.com", "U+2183 maps to U+2184" + kTable + "disallows it"},
        {"\u1E9E.com", "U+1E9E maps to U+00DF" + kTable + "maps it to \"ss\""},
        {"\u1E9E.foo.com", "U+1E9E maps to U+00DF" + kTable + "maps it to \"ss\""},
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
    const auto& differences = known_differences();
    const auto expected = differences.find(key);
    if (expected == differences.end()) {
        if (!passed) failures.add(context + ": " + detail);
    } else if (passed) {
        failures.add(context + ": listed as a known difference but passes now");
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
            settle(failures, input, context, !url,
                   url ? "parsed as " + quoted(url->href()) + ", expected failure" : "");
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
            if (actual != expected)
                mismatches += std::string(" ") + name + " " + quoted(actual) + " != " + quoted(expected);
        }
        settle(failures, input, context, mismatches.empty(), mismatches);
    }
    EXPECT_GT(checked, 0);
    failures.report("urltestdata.json");
}

// Each host goes through the URL parser inside "https://HOST/x", and through domain to ASCII alone.
TEST(ToAsciiData, EveryHostSerialisesAsExpected) {
    Failures failures;
    int checked = 0;
    for (const auto& test : read_data("toascii.json")) {
        if (!test.is_object()) continue;
        ++checked;
        const std::string input = test.at("input");
        const bool expect_failure = test.at("output").is_null();
        const std::string expected = expect_failure ? "" : test.at("output").get<std::string>();
        const std::string context = "host " + quoted(input);

        const auto url = parse("https://" + input + "/x");
        const bool url_passed =
            expect_failure ? !url
                           : url && url->host() == expected && url->hostname() == expected && url->pathname() == "/x";
        settle(failures, input, context + " in a URL", url_passed,
               url ? "host " + quoted(url->host()) + ", expected " + (expect_failure ? "failure" : quoted(expected))
                   : "failed, expected " + quoted(expected));

        const auto ascii = domain_to_ascii(input);
        const bool direct_passed = expect_failure ? !ascii : ascii == expected;
        settle(failures, input, context + " by domain to ASCII", direct_passed,
               ascii ? quoted(*ascii) + ", expected " + (expect_failure ? "failure" : quoted(expected))
                     : "failed, expected " + quoted(expected));
    }
    EXPECT_GT(checked, 0);
    failures.report("toascii.json");
}

// The UTF-8 column: the query and the fragment of a special URL encode the input the same way.
TEST(PercentEncodingData, QueryAndFragmentEncodeAsUtf8) {
    Failures failures;
    int checked = 0;
    for (const auto& test : read_data("percent-encoding.json")) {
        if (!test.is_object()) continue;
        ++checked;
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
    EXPECT_GT(checked, 0);
    failures.report("percent-encoding.json");
}

// The URL standard turns off the hyphen and DNS length rules, which UTS 46 converters report by
// default; Unicode labels that break only those rules still convert. Expected values are RFC 3492
// encodings.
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

// Without the STD3 rules ASCII symbols are valid in an international label. An all-ASCII host is
// only lower-cased, as the conformance data expects; in a host with other characters every "xn--"
// label must be valid Punycode of a valid label.
TEST(DomainToAscii, SymbolsPassAndInvalidAceLabelsFailBesideUnicode) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"https://\u00FC&x.com/", "xn--&x-wka.com"},
        {"https://\u00FC*x.com/", "xn--*x-wka.com"},
        {"https://\u00FC=x.com/", "xn--=x-wka.com"},
        {"https://\u00FC!x.com/", "xn--!x-wka.com"},
        {"https://XN--API.korvanel.app/", "xn--api.korvanel.app"},
        {"https://\u00FC.xn--zca/", "xn--tda.xn--zca"},
        {"https://\u00FC.xn--/", std::nullopt},
        {"https://\u00FC.xn--pokxncvks/", std::nullopt},
        {"https://xn--api.\u00FC.app/", std::nullopt},
        {"https://\u00FC.xn--zca\u200D/", std::nullopt},  // a joiner with no context
    };
    for (const auto& [input, expected] : cases) {
        const auto url = parse(input);
        if (!expected) {
            EXPECT_FALSE(url) << quoted(input) << " parsed as " << quoted(url->href());
        } else {
            ASSERT_TRUE(url) << quoted(input);
            EXPECT_EQ(url->hostname(), *expected) << quoted(input);
        }
    }
}

}  // namespace
}  // namespace korvanel::url
