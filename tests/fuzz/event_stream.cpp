// The event-stream parser: the count of "sync" dispatches never depends on where the body was cut,
// and equals that of a reference reading of the whole decoded text.
#include <algorithm>
#include <optional>

#include "driver.hpp"
#include "platform/http/utf8.hpp"
#include "service/event_stream_parser.hpp"
#include "service/white_space.hpp"

namespace {

using korvanel::fuzz::check;
using korvanel::service::EventStreamParser;

// Dispatches counted line by line over the whole text, or nothing when a line that matters is
// longer than the parser keeps.
std::optional<std::size_t> reference_count(std::string_view body) {
    // Decoded as the parser does: a character still cut at the end of the body is not text yet.
    std::string text;
    korvanel::http::Utf8Decoder decoder;
    decoder.feed(body, text);
    std::string_view rest = text;
    std::string event;
    std::size_t count = 0;
    while (true) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        const bool blank = line.find_first_not_of('\r') == std::string_view::npos;
        const bool named = line.starts_with("event:") || std::string_view("event:").starts_with(line);
        if ((blank || named) && line.size() > EventStreamParser::kMaxLineBytes) return std::nullopt;
        if (end == std::string_view::npos) return count;
        while (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) {
            if (event == "sync") ++count;
            event.clear();
        } else if (line.starts_with("event:")) {
            event = korvanel::service::trim_white_space(line.substr(6));
        }
        rest.remove_prefix(end + 1);
    }
}

// Feeds the body in pieces of the given lengths (cycled); the total, or nothing on an error.
std::optional<std::size_t> count_in_pieces(std::string_view body, std::span<const std::uint8_t> lengths) {
    EventStreamParser parser;
    std::size_t total = 0;
    std::size_t next = 0;
    while (!body.empty()) {
        const std::size_t length =
            lengths.empty() ? body.size() : std::max<std::size_t>(1, lengths[next++ % lengths.size()]);
        const auto piece = body.substr(0, length);
        body.remove_prefix(piece.size());
        const auto count = parser.feed(piece);
        if (!count) return std::nullopt;
        total += *count;
    }
    return total;
}

}  // namespace

void fuzz_one(std::span<const std::uint8_t> bytes) {
    // The first byte gives how many piece lengths follow; then the body.
    if (bytes.empty()) return;
    const std::size_t length_count = std::min<std::size_t>(bytes[0] % 8, bytes.size() - 1);
    const auto lengths = bytes.subspan(1, length_count);
    const std::string_view body = korvanel::fuzz::text_of(bytes.subspan(1 + length_count));

    const auto whole = count_in_pieces(body, {});
    const auto cut = count_in_pieces(body, lengths);
    const auto expected = reference_count(body);
    check(whole.has_value() == expected.has_value(), "an over-long line refused differently from the reference");
    check(cut.has_value() == whole.has_value(), "cutting the body changed whether it was refused");
    if (whole) {
        check(*whole == *expected, "the dispatch count differs from the reference");
        check(*cut == *whole, "cutting the body changed the dispatch count");
    }
}
