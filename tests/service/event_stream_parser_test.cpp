// The event stream's line protocol: which bytes dispatch a "sync" event, however the body is cut.
#include "service/event_stream_parser.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvanel::service {
namespace {

struct Case {
    const char* what;
    std::string stream;
    std::size_t syncs;
};

// An event line sets the name, and a blank line dispatches it and empties it. So "event:
// sync\n\n\n" counts one: the second blank line finds no name. The bytes C2 A0 and E3 80 80 are
// the UTF-8 forms of U+00A0 and U+3000, white space outside ASCII that is trimmed as well.
const Case kCases[] = {
    {"event line and blank line", "event: sync\n\n", 1},
    {"CR LF line ends", "event: sync\r\n\r\n", 1},
    {"no space after the colon", "event:sync\n\n", 1},
    {"white space around the name, Unicode included", "event: \t sync \xC2\xA0\xE3\x80\x80\n\n", 1},
    {"the name is case-sensitive", "event: Sync\n\n", 0},
    {"a longer name is another event", "event: syncing\n\n", 0},
    {"other fields change nothing", "event: sync\ndata: {\"a\":1}\nid: 7\n: comment\nretry: 5\n\n", 1},
    {"data without an event name", "data: sync\n\n", 0},
    {"a second event line replaces the name", "event: sync\nevent: other\n\n", 0},
    {"the name is empty after a dispatch", "event: sync\n\n\n", 1},
    {"two dispatches in one piece", "event: sync\n\nevent: sync\n\n", 2},
    {"event alone empties the name", "event: sync\nevent:\n\n", 0},
    {"a space before the colon is another field", "event : sync\n\n", 0},
    {"text before the field name", " event: sync\n\n", 0},
    {"CR CR LF loses both carriage returns", "event: sync\r\r\n\r\r\n", 1},
    {"a carriage return alone ends no line", "event: sync\r\r", 0},
    {"a carriage return inside a line stays and is trimmed as white space", "event:\rsync\r\n\n", 1},
    {"a carriage return inside a blank line makes it no blank line", "event: sync\n\r \n", 0},
    {"no blank line before the end: nothing", "event: sync\n", 0},
    {"the word event without a colon", "event sync\n\n", 0},
    {"multi-byte characters around", "event: sync\ndata: \xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n\n", 1},
    {"invalid bytes in a data line", "event: sync\ndata: \xFF\xFE\n\n", 1},
    {"an invalid byte in the name", "event: sync\xFF\n\n", 0},
    {"a comment that looks like an event", ":event: sync\n\n", 0},
};

// Feeds the stream to one parser in three pieces and adds up the counts. The cuts must satisfy
// first_cut <= second_cut <= stream.size(), or the middle length wraps around and substr may
// throw.
std::size_t run(const std::string& stream, std::size_t first_cut, std::size_t second_cut) {
    EventStreamParser parser;
    std::size_t syncs = 0;
    const std::string_view all = stream;
    for (const auto piece :
         {all.substr(0, first_cut), all.substr(first_cut, second_cut - first_cut), all.substr(second_cut)}) {
        auto count = parser.feed(piece);
        EXPECT_TRUE(count.has_value());
        // A failed feed is already recorded by the check above; counting it as 0 lets the run go
        // on.
        syncs += count.value_or(0);
    }
    return syncs;
}

TEST(EventStreamParser, DispatchesSyncOnlyAtABlankLineAfterItsName) {
    // With both cuts at the end, the first piece is the whole stream and the other two are empty,
    // so empty input must add nothing.
    for (const auto& c : kCases) EXPECT_EQ(run(c.stream, c.stream.size(), c.stream.size()), c.syncs) << c.what;
}

TEST(EventStreamParser, CountsTheSameAtEveryPairOfSplitPoints) {
    for (const auto& c : kCases) {
        for (std::size_t first = 0; first <= c.stream.size(); ++first) {
            // Starting at first keeps the cuts in order and includes an empty middle piece. The 13
            // bytes of "event: sync\n\n" give 14 * 15 / 2 = 105 runs.
            for (std::size_t second = first; second <= c.stream.size(); ++second) {
                EXPECT_EQ(run(c.stream, first, second), c.syncs) << c.what << " cut at " << first << ", " << second;
            }
        }
    }
}

TEST(EventStreamParser, SplitsInsideAMultiByteNameCharacterStillMatch) {
    // "event: sync" followed by U+3000 (three bytes) as trailing white space, cut inside it.
    const std::string stream = "event: sync\xE3\x80\x80\n\n";
    // "event: sync" is 11 bytes long, so 11 cuts before the U+3000, 12 and 13 cut inside it, and
    // 14 cuts after it.
    for (std::size_t cut = 11; cut <= 14; ++cut) EXPECT_EQ(run(stream, cut, cut), 1u) << cut;
}

TEST(EventStreamParser, SkipsLongLinesThatCannotMatterWithoutKeepingThem) {
    EventStreamParser parser;
    // The line is four times the bound, yet it must neither fail nor disturb the name set before
    // it.
    const std::string data = "data: " + std::string(4 * EventStreamParser::kMaxLineBytes, 'x');
    ASSERT_EQ(parser.feed("event: sync\n").value(), 0u);
    for (std::size_t i = 0; i < data.size(); i += 1000) ASSERT_TRUE(parser.feed(data.substr(i, 1000)).has_value());
    // The first newline ends the long data line; the second makes the blank line that dispatches
    // the remembered name.
    EXPECT_EQ(parser.feed("\n\n").value(), 1u);
}

TEST(EventStreamParser, RefusesAnEventLineLongerThanTheBound) {
    EventStreamParser parser;
    // The line is seven bytes over the bound and has no line end, so the refusal has to come while
    // the line is still open.
    const std::string line = "event: " + std::string(EventStreamParser::kMaxLineBytes, ' ');
    const auto result = parser.feed(line);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "event stream line longer than 65536 bytes");
}

TEST(EventStreamParser, AcceptsAnEventLineJustWithinTheBound) {
    EventStreamParser parser;
    std::string line = "event: sync";
    // Pads the line to exactly the bound. The spaces are trimmed from the name, so it still reads
    // as "sync".
    line += std::string(EventStreamParser::kMaxLineBytes - line.size(), ' ');
    EXPECT_EQ(parser.feed(line + "\n\n").value(), 1u);
}

}  // namespace
}  // namespace korvanel::service
