// The event stream's line protocol: a line feed ends a line, trailing carriage returns go, "event:"
// names the event and a blank line dispatches it.
#include "service/event_stream_parser.hpp"

#include "service/white_space.hpp"

namespace korvanel::service {

namespace {
constexpr std::string_view kEventField = "event:";
}  // namespace

// Only two kinds of line do anything: an "event:" line and one that is empty once its trailing
// carriage returns are gone. Any other line is recognised by its first bytes and then skipped.
bool EventStreamParser::line_can_matter() const {
    if (m_line.find_first_not_of('\r') == std::string::npos) return true;
    if (m_line.size() < kEventField.size()) return kEventField.starts_with(m_line);
    return m_line.starts_with(kEventField);
}

bool EventStreamParser::end_line() {
    std::string_view line = m_line;
    while (line.ends_with('\r')) line.remove_suffix(1);
    bool sync = false;
    if (line.empty()) {
        sync = m_event == "sync";
        m_event.clear();
    } else if (line.starts_with(kEventField)) {
        m_event = trim_white_space(line.substr(kEventField.size()));
    }
    m_line.clear();
    return sync;
}

Result<std::size_t> EventStreamParser::feed(std::string_view bytes) {
    m_text.clear();
    m_decoder.feed(bytes, m_text);
    std::size_t dispatched = 0;
    std::string_view rest = m_text;
    while (!rest.empty()) {
        const auto feed_at = rest.find('\n');
        const std::string_view part = rest.substr(0, feed_at);
        if (!m_skipping) {
            m_line.append(part);
            if (!line_can_matter()) {
                m_skipping = true;
                m_line.clear();
            } else if (m_line.size() > kMaxLineBytes) {
                return fail("event stream line longer than " + std::to_string(kMaxLineBytes) + " bytes");
            }
        }
        if (feed_at == std::string_view::npos) break;
        if (m_skipping) {
            m_skipping = false;
        } else if (end_line()) {
            ++dispatched;
        }
        rest.remove_prefix(feed_at + 1);
    }
    return dispatched;
}

}  // namespace korvanel::service
