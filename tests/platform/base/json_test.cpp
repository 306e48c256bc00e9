// How mismatched JSON values are described in argument errors.
#include "platform/base/json.hpp"

#include <gtest/gtest.h>

namespace korvanel {
namespace {

// Parses small JSON texts and compares the wording that describe_json_kind and invalid_type give:
// scalars other than null are quoted with their value, while arrays and objects get a kind name
// alone.
TEST(DescribeJsonKind, NamesEachKindTheWayArgumentErrorsQuoteIt) {
    struct Case {
        const char* json;
        const char* expected;
    };
    // 18446744073709551615 is 2^64 - 1, beyond a signed 64-bit integer, and 256.0 must stay
    // floating point although it is whole.
    const Case cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"5", "integer `5`"},
        {"-7", "integer `-7`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"1.5", "floating point `1.5`"},
        {"256.0", "floating point `256.0`"},
        {"1e21", "floating point `1000000000000000000000.0`"},
        {"\"a b\"", "string \"a b\""},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe_json_kind(Json::parse(c.json)), c.expected) << c.json;
    }
}

TEST(DescribeJsonKind, InvalidTypeJoinsKindAndExpectation) {
    EXPECT_EQ(invalid_type(Json(3), "a string"), "invalid type: integer `3`, expected a string");
}

}  // namespace
}  // namespace korvanel
