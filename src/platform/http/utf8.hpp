// Lossy UTF-8 decoding of response bodies: every maximal invalid subpart becomes one U+FFFD.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace korvanel::http {

// Decodes a byte stream that may arrive in pieces; the text it gives never depends on where the
// pieces were cut, also inside one multi-byte character.
class Utf8Decoder {
public:
    // Appends the text of `bytes` to `out`; a character cut at the end waits for the next piece.
    void feed(std::string_view bytes, std::string& out);

    // Ends the stream: a character still waiting for its last bytes becomes one U+FFFD.
    void finish(std::string& out);

private:
    std::array<char, 4> m_pending{};
    std::size_t m_pending_size = 0;
};

// The whole of `bytes` as text, with a byte order mark kept as U+FEFF.
std::string decode_utf8(std::string_view bytes);

}  // namespace korvanel::http
