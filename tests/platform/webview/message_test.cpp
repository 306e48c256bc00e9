// Reading a page's messages: nesting bounded before parsing, malformed shapes refused with a text.
#include "platform/webview/message.hpp"

#include <gtest/gtest.h>

namespace korvanel::webview {
namespace {

// Builds text exactly levels deep when inner is a plain value: nested(2) is "[[1]]". An empty
// inner leaves the innermost array empty.
std::string nested(std::size_t levels, std::string_view inner = "1") {
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

TEST(JsonDepth, CountsArraysAndObjectsButNotBracketsInStrings) {
    EXPECT_EQ(json_depth("1", 10), 0u);
    // Object, array, object, array: each opening bracket inside another adds one, which makes 4.
    EXPECT_EQ(json_depth(R"({"a":[{"b":[]}]})", 10), 4u);
    // The escaped quote does not end the string, so the brackets after it are still text and only
    // the outer object counts.
    EXPECT_EQ(json_depth(R"({"a":"[[[[{{{{","b":"\"[[["})", 10), 1u);
    // Here the backslash is itself escaped, so the quote after it does close the string and the
    // inner array counts as the second level.
    EXPECT_EQ(json_depth(R"(["\\",[]])", 10), 2u);
    EXPECT_EQ(json_depth(nested(1000), 10), 11u);  // stops counting past the limit
}

// 20,000 levels killed the host when the arguments were copied and the reply written.
TEST(ReadMessage, RefusesDeepNestingBeforeParsing) {
    const std::string depth_error = "the command message is nested more than 64 levels deep";
    for (const auto& text :
         {R"({"cmd":"read_app_store","args":{"a":)" + nested(20000) + "}}",
          R"({"cmd":"plugin:event|listen","args":{"event":"x","handler":)" + nested(63) + "}}",
          R"({"cmd":"plugin:event|emit","args":{"event":"x","payload":)" + nested(200000) + "}}", nested(100000, "")}) {
        const auto read = read_message(text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), depth_error);
    }
    const auto at_limit = read_message(R"({"cmd":"x","args":{"a":)" + nested(62) + "}}");
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(std::get<CommandMessage>(*at_limit).args["a"].size(), 1u);
}

TEST(ReadMessage, ReadsCommandsAndShellRequests) {
    const auto command = read_message(R"({"cmd":"open_url","args":{"url":"https://a.example/"}})");
    ASSERT_TRUE(command);
    const auto& call = std::get<CommandMessage>(*command);
    EXPECT_EQ(call.name, "open_url");
    EXPECT_EQ(call.args, Json({{"url", "https://a.example/"}}));
    EXPECT_FALSE(call.bytes_payload);

    const auto bytes = read_message(R"({"cmd":"save_local_blob","bytes":true})");
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(std::get<CommandMessage>(*bytes).bytes_payload);
    // A command without args reads as one with an empty object, so handlers can look up keys
    // without testing for null first.
    EXPECT_EQ(std::get<CommandMessage>(*bytes).args, Json::object());

    const auto no_args = read_message(R"({"cmd":"read_app_store","bytes":false})");
    ASSERT_TRUE(no_args);
    EXPECT_EQ(std::get<CommandMessage>(*no_args).args, Json::object());

    const auto drag = read_message(R"({"shell":"drag"})");
    ASSERT_TRUE(drag);
    EXPECT_EQ(std::get<ShellRequest>(*drag).name, "drag");
}

// Each of these threw inside the handler, so the page only heard that the command ended unanswered.
TEST(ReadMessage, RefusesMalformedShapesWithATextOfTheirKind) {
    // A wrong "bytes" is reported with the command's name because "cmd" is readable in those
    // messages; the others get the general text. A malformed "shell" is refused even when a valid
    // "cmd" stands beside it, so the message is not taken as a command instead.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"cmd":"read_app_store","bytes":"yes"})",
         "invalid args `bytes` for command `read_app_store`: invalid type: string \"yes\", expected a boolean"},
        {R"({"cmd":"read_app_store","bytes":null})",
         "invalid args `bytes` for command `read_app_store`: invalid type: null, expected a boolean"},
        {R"({"shell":5})", "invalid command message"},
        {R"({"shell":["drag"],"cmd":"read_app_store"})", "invalid command message"},
        {R"({"cmd":5})", "invalid command message"},
        {R"({"args":{}})", "invalid command message"},
        {R"([1,2])", "invalid command message"},
        {R"({"cmd":"x",)", "invalid command message"},
        {"", "invalid command message"},
    };
    for (const auto& [text, error] : cases) {
        const auto read = read_message(text);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error(), error) << text;
    }
}

TEST(ReadCoordinate, ReadsNumbersInRangeAndRefusesTheRest) {
    const Json args = {{"x", 12.7},           {"y", -3}, {"a", "a"}, {"big", 1e300}, {"edge", 2147483647.0},
                       {"low", -2147483649.0}};
    EXPECT_EQ(read_coordinate(args, "x", "monitor_from_point"), 12);
    EXPECT_EQ(read_coordinate(args, "y", "monitor_from_point"), -3);
    EXPECT_EQ(read_coordinate(args, "edge", "monitor_from_point"), 2147483647);
    EXPECT_EQ(read_coordinate(args, "missing", "monitor_from_point"), 0);
    EXPECT_EQ(read_coordinate(Json(5), "x", "monitor_from_point"), 0);
    EXPECT_EQ(read_coordinate(args, "a", "monitor_from_point").error(),
              "invalid args `a` for command `monitor_from_point`: invalid type: string \"a\", expected a number");
    for (const char* key : {"big", "low"}) {
        const auto read = read_coordinate(args, key, "monitor_from_point");
        ASSERT_FALSE(read) << key;
        EXPECT_TRUE(read.error().starts_with(std::string("invalid args `") + key +
                                             "` for command `monitor_from_point`: invalid value: floating point `"))
            << read.error();
        EXPECT_TRUE(read.error().ends_with("`, expected a coordinate")) << read.error();
    }
}

// The page's JSON.stringify writes a lone surrogate as an escape that stands for no character; the reader refused
// the whole message, so one synced identifier made every later save fail.
TEST(ReadMessage, ReadsALoneSurrogateAsTheReplacementCharacter) {
    const std::pair<const char*, std::string> cases[] = {
        {R"("evil-\ud800")", "evil-\xEF\xBF\xBD"},
        {R"("\udfff tail")", "\xEF\xBF\xBD tail"},
        {R"("\udc00\ud800")", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // a low one before a high one pairs with nothing
        {R"("\ud800\ud800\udc00")", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},  // a pair stays the character it stands for
        {R"("\\ud800")", "\\ud800"},                // an escaped backslash, then plain letters
        {R"("\\\ud800")", "\\\xEF\xBF\xBD"},
        {R"("\u00e9\ud800")", "\xC3\xA9\xEF\xBF\xBD"},
        {R"("end\ud800")", "end\xEF\xBF\xBD"},
    };
    for (const auto& [literal, text] : cases) {
        const std::string message = std::string(R"({"cmd":"write_app_store","args":{"parts":{"order":[)") + literal +
                                    R"(],"notes":[[)" + literal + R"(,"{\"id\":\"evil-\\ud800\"}"]]}}})";
        const auto read = read_message(message);
        ASSERT_TRUE(read) << literal << ": " << read.error();
        const Json& parts = std::get<CommandMessage>(*read).args["parts"];
        EXPECT_EQ(parts["order"][0], text) << literal;
        EXPECT_EQ(parts["notes"][0][0], text) << literal;
        // A note's text is a string of its own: its escapes are the note's, kept as they were written.
        EXPECT_EQ(parts["notes"][0][1], R"({"id":"evil-\ud800"})") << literal;
    }
    for (const char* broken : {R"({"cmd":"x","args":{"a":"\ud800)", R"({"cmd":"x","args":{"a":"\ud8"}})"}) {
        const auto read = read_message(broken);
        ASSERT_FALSE(read) << broken;
        EXPECT_EQ(read.error(), "invalid command message");
    }
}

// The JSON reader stopped at a NUL byte and took what came before it as the whole message.
TEST(ReadMessage, RefusesATextWithANulByte) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the full length of each literal, where a plain C string would end at the
    // NUL. The byte stands before more text, at the very end and inside a string value.
    for (const auto text : {"{\"cmd\":\"read_app_store\"}\0[1]"sv, "{\"cmd\":\"x\"}\0"sv, "{\"cmd\":\"a\0b\"}"sv}) {
        const auto read = read_message(text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), "invalid command message");
    }
}

}  // namespace
}  // namespace korvanel::webview
