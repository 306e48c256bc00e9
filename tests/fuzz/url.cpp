// The URL parser: href is a fixed point. Parsing what href gave yields the same URL again, component
// for component. An input "base\ninput" is parsed against its first line.
#include <algorithm>
#include <optional>

#include "driver.hpp"
#include "platform/url/url.hpp"

namespace {

using korvanel::fuzz::check;

// The position in this list is the component number printed on a mismatch: 0 is href, 7 pathname,
// 10 origin. Changing the order changes what those messages mean.
std::vector<std::string> components(const korvanel::url::Url& url) {
    return {url.href(), url.protocol(), url.username(), url.password(), url.host(),  url.hostname(),
            url.port(), url.pathname(), url.search(),   url.hash(),     url.origin()};
}

}  // namespace

void fuzz_one(std::span<const std::uint8_t> bytes) {
    namespace url = korvanel::url;
    const std::string_view text = korvanel::fuzz::text_of(bytes);
    std::optional<url::Url> base;
    std::string_view input = text;
    // Only the first line break separates base from input; later ones stay in the input and reach
    // the parser. Without a line break there is no base.
    if (const auto line_end = text.find('\n'); line_end != std::string_view::npos) {
        base = url::parse(text.substr(0, line_end));
        if (!base) return;
        input = text.substr(line_end + 1);
    }
    const auto parsed = url::parse(input, base ? &*base : nullptr);
    if (!parsed) return;
    const std::string href = parsed->href();
    // No base is passed this time, even if the first parse had one: an href has to stand on its
    // own.
    const auto again = url::parse(href);
    if (!again) korvanel::fuzz::mismatch("the href of a parsed URL does not parse: " + href);
    const auto first = components(*parsed);
    const auto second = components(*again);
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (first[i] != second[i]) {
            korvanel::fuzz::mismatch("href does not round-trip: " + href + " gives component " + std::to_string(i) +
                                     " '" + first[i] + "' then '" + second[i] + "'");
        }
    }
    // These two properties are flags, not text, so the component list does not cover them.
    check(parsed->is_special() == again->is_special() && parsed->has_opaque_path() == again->has_opaque_path(),
          "href round trip changed the kind of URL");
}
