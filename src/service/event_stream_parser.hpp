// The line protocol of the service's event stream, as far as the client reads it: event names and
// the blank lines that dispatch them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/result.hpp"
#include "platform/http/utf8.hpp"

namespace korvanel::service {

class EventStreamParser {
public:
    // A line that could still dispatch or name an event may grow this long; lines that cannot
    // matter (data, comments, other fields) are skipped without being kept, whatever their length.
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;

    // Reads the next piece of the body and gives the number of "sync" dispatches it completed;
    // the count never depends on where the body was cut into pieces.
    Result<std::size_t> feed(std::string_view bytes);

private:
    bool line_can_matter() const;
    bool end_line();

    http::Utf8Decoder m_decoder;
    std::string m_text;
    std::string m_line;
    bool m_skipping = false;
    std::string m_event;
};

}  // namespace korvanel::service
