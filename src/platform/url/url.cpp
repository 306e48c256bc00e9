// The basic URL parser of the URL standard, written as its state machine, and the URL serialisers.
#include "platform/url/url.hpp"

#include "platform/url/code_points.hpp"
#include "platform/url/percent_encoding.hpp"

namespace korvanel::url {

namespace {

constexpr char32_t kEof = 0xFFFFFFFF;

bool is_windows_drive_letter(std::u32string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == U':' || s[1] == U'|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// A Windows drive letter followed by the end, "/", "\", "?" or "#".
bool starts_with_windows_drive_letter(std::u32string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    const char32_t c = s[2];
    return c == U'/' || c == U'\\' || c == U'?' || c == U'#';
}

bool is_single_dot_segment(std::string_view s) { return s == "." || ascii_lowercase(s) == "%2e"; }

bool is_double_dot_segment(std::string_view s) {
    const std::string lower = ascii_lowercase(s);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

}  // namespace

bool is_special_scheme(std::string_view scheme) {
    return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
           scheme == "wss";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "ftp") return 21;
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return std::nullopt;
}

bool Url::is_special() const { return is_special_scheme(m_scheme); }

// shorten a URL's path
void Url::shorten_path() {
    auto& path = path_segments();
    // 3. If url's scheme is "file", path's size is 1, and path[0] is a normalized Windows drive
    //    letter, then return.
    if (m_scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    // 4. Remove path's last item, if any.
    if (!path.empty()) path.pop_back();
}

// The basic URL parser without a URL or state override: the state machine over the input's code points.
class Parser {
public:
    Parser(std::u32string input, const Url* base) : m_input(std::move(input)), m_base(base) {}

    std::optional<Url> run();

private:
    char32_t c() const { return m_pointer < m_input.size() ? m_input[m_pointer] : kEof; }
    // The code points after the current one.
    std::u32string_view remaining() const {
        return m_pointer + 1 < m_input.size() ? std::u32string_view(m_input).substr(m_pointer + 1)
                                              : std::u32string_view();
    }
    bool remaining_starts_with(std::u32string_view prefix) const { return remaining().starts_with(prefix); }
    std::u32string_view from_pointer() const {
        return m_pointer < m_input.size() ? std::u32string_view(m_input).substr(m_pointer) : std::u32string_view();
    }
    bool special() const { return m_url.is_special(); }
    // Moves back one code point; the machine's step forward then lands on the same one again.
    void back() { --m_pointer; }

    // Username, password, host and port of the base URL.
    void copy_authority_from_base() {
        m_url.m_username = m_base->m_username;
        m_url.m_password = m_base->m_password;
        m_url.m_host = m_base->m_host;
        m_url.m_port = m_base->m_port;
    }

    bool step();

    std::u32string m_input;
    const Url* m_base;
    Url m_url;
    State m_state = State::scheme_start;
    std::u32string m_buffer;
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    bool m_password_token_seen = false;
    // One before the input's start is a valid position: "start over" and "decrease pointer" use it.
    std::size_t m_pointer = 0;
};

std::optional<Url> Parser::run() {
    // 8. Keep running the state machine; stop after the EOF code point has been handled.
    while (true) {
        if (!step()) return std::nullopt;
        if (m_pointer >= m_input.size() && m_pointer != static_cast<std::size_t>(-1)) break;
        ++m_pointer;
    }
    return std::move(m_url);
}

// One step of the state machine for the code point c; false is failure.
bool Parser::step() {
    const char32_t ch = c();
    switch (m_state) {
        case State::scheme_start:
            // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set state to scheme state.
            if (is_ascii_alpha(ch)) {
                m_buffer.push_back(ascii_lower(ch));
                m_state = State::scheme;
            }
            // 2. Otherwise, set state to no scheme state and decrease pointer by 1.
            else {
                m_state = State::no_scheme;
                back();
            }
            return true;

        case State::scheme:
            // 1. If c is an ASCII alphanumeric, "+", "-", or ".", append c, lowercased, to buffer.
            if (is_ascii_alphanumeric(ch) || ch == U'+' || ch == U'-' || ch == U'.') {
                m_buffer.push_back(ascii_lower(ch));
                return true;
            }
            // 2. Otherwise, if c is ":":
            if (ch == U':') {
                m_url.m_scheme = encode_utf8(m_buffer);
                m_buffer.clear();
                // If url's scheme is "file", set state to file state.
                if (m_url.m_scheme == "file") {
                    m_state = State::file;
                }
                // Otherwise, if url is special, base is non-null, and base's scheme is url's scheme,
                // set state to special relative or authority state.
                else if (special() && m_base && m_base->m_scheme == m_url.m_scheme) {
                    m_state = State::special_relative_or_authority;
                }
                // Otherwise, if url is special, set state to special authority slashes state.
                else if (special()) {
                    m_state = State::special_authority_slashes;
                }
                // Otherwise, if remaining starts with "/", set state to path or authority state and
                // increase pointer by 1.
                else if (remaining_starts_with(U"/")) {
                    m_state = State::path_or_authority;
                    ++m_pointer;
                }
                // Otherwise, set url's path to the empty string and set state to opaque path state.
                else {
                    m_url.m_path = std::string();
                    m_state = State::opaque_path;
                }
                return true;
            }
            // 3. Otherwise: set buffer to the empty string, state to no scheme state, and start over.
            m_buffer.clear();
            m_state = State::no_scheme;
            m_pointer = static_cast<std::size_t>(-1);
            return true;

        case State::no_scheme:
            // 1. If base is null, or base has an opaque path and c is not "#", return failure.
            if (!m_base || (m_base->has_opaque_path() && ch != U'#')) return false;
            // 2. Otherwise, if base has an opaque path and c is "#": copy scheme, path and query,
            //    set fragment to the empty string and state to fragment state.
            if (m_base->has_opaque_path() && ch == U'#') {
                m_url.m_scheme = m_base->m_scheme;
                m_url.m_path = m_base->m_path;
                m_url.m_query = m_base->m_query;
                m_url.m_fragment = std::string();
                m_state = State::fragment;
            }
            // 3. Otherwise, if base's scheme is not "file", set state to relative state.
            else if (m_base->m_scheme != "file") {
                m_state = State::relative;
                back();
            }
            // 4. Otherwise, set state to file state.
            else {
                m_state = State::file;
                back();
            }
            return true;

        case State::special_relative_or_authority:
            // 1. If c is "/" and remaining starts with "/", go to special authority ignore slashes state.
            if (ch == U'/' && remaining_starts_with(U"/")) {
                m_state = State::special_authority_ignore_slashes;
                ++m_pointer;
            }
            // 2. Otherwise, set state to relative state and decrease pointer by 1.
            else {
                m_state = State::relative;
                back();
            }
            return true;

        case State::path_or_authority:
            // 1. If c is "/", then set state to authority state.
            if (ch == U'/') {
                m_state = State::authority;
            }
            // 2. Otherwise, set state to path state, and decrease pointer by 1.
            else {
                m_state = State::path;
                back();
            }
            return true;

        case State::relative:
            // 2. Set url's scheme to base's scheme.
            m_url.m_scheme = m_base->m_scheme;
            // 3. If c is "/", then set state to relative slash state.
            // 4. Otherwise, if url is special and c is "\", set state to relative slash state.
            if (ch == U'/' || (special() && ch == U'\\')) {
                m_state = State::relative_slash;
                return true;
            }
            // 5. Otherwise: copy base's credentials, host, port, path and query.
            copy_authority_from_base();
            m_url.m_path = m_base->m_path;
            m_url.m_query = m_base->m_query;
            // 2. If c is "?", set url's query to the empty string, and state to query state.
            if (ch == U'?') {
                m_url.m_query = std::string();
                m_state = State::query;
            }
            // 3. Otherwise, if c is "#", set url's fragment to the empty string and state to fragment state.
            else if (ch == U'#') {
                m_url.m_fragment = std::string();
                m_state = State::fragment;
            }
            // 4. Otherwise, if c is not the EOF code point: set url's query to null, shorten url's
            //    path, set state to path state and decrease pointer by 1.
            else if (ch != kEof) {
                m_url.m_query.reset();
                m_url.shorten_path();
                m_state = State::path;
                back();
            }
            return true;

        case State::relative_slash:
            // 1. If url is special and c is "/" or "\", set state to special authority ignore slashes state.
            if (special() && (ch == U'/' || ch == U'\\')) {
                m_state = State::special_authority_ignore_slashes;
            }
            // 2. Otherwise, if c is "/", then set state to authority state.
            else if (ch == U'/') {
                m_state = State::authority;
            }
            // 3. Otherwise, copy base's credentials, host and port; set state to path state and
            //    decrease pointer by 1.
            else {
                copy_authority_from_base();
                m_state = State::path;
                back();
            }
            return true;

        case State::special_authority_slashes:
            // 1. If c is "/" and remaining starts with "/", go to special authority ignore slashes
            //    state and increase pointer by 1.
            if (ch == U'/' && remaining_starts_with(U"/")) {
                m_state = State::special_authority_ignore_slashes;
                ++m_pointer;
            }
            // 2. Otherwise, set state to special authority ignore slashes state and decrease pointer by 1.
            else {
                m_state = State::special_authority_ignore_slashes;
                back();
            }
            return true;

        case State::special_authority_ignore_slashes:
            // 1. If c is neither "/" nor "\", set state to authority state and decrease pointer by 1.
            // 2. Otherwise, ignore c.
            if (ch != U'/' && ch != U'\\') {
                m_state = State::authority;
                back();
            }
            return true;

        case State::authority:
            // 1. If c is "@":
            if (ch == U'@') {
                // 2. If atSignSeen is true, then prepend "%40" to buffer.
                if (m_at_sign_seen) m_buffer.insert(0, U"%40");
                // 3. Set atSignSeen to true.
                m_at_sign_seen = true;
                // 4. For each codePoint in buffer: the first ":" starts the password; every other
                //    code point is percent-encoded with the userinfo set into username or password.
                for (char32_t code_point : m_buffer) {
                    if (code_point == U':' && !m_password_token_seen) {
                        m_password_token_seen = true;
                        continue;
                    }
                    append_percent_encoded(m_password_token_seen ? m_url.m_password : m_url.m_username, code_point,
                                           EncodeSet::userinfo);
                }
                // 5. Set buffer to the empty string.
                m_buffer.clear();
                return true;
            }
            // 2. Otherwise, if c is the EOF code point, "/", "?" or "#", or url is special and c is "\":
            if (ch == kEof || ch == U'/' || ch == U'?' || ch == U'#' || (special() && ch == U'\\')) {
                // 1. If atSignSeen is true and buffer is the empty string, return failure.
                if (m_at_sign_seen && m_buffer.empty()) return false;
                // 2. Decrease pointer by buffer's code point length + 1, set buffer to the empty
                //    string, and set state to host state.
                m_pointer -= m_buffer.size() + 1;
                m_buffer.clear();
                m_state = State::host;
                return true;
            }
            // 3. Otherwise, append c to buffer.
            m_buffer.push_back(ch);
            return true;

        case State::host:
            // 2. If c is ":" and insideBrackets is false: parse buffer as the host, then go to port state.
            if (ch == U':' && !m_inside_brackets) {
                // 1. If buffer is the empty string, return failure.
                if (m_buffer.empty()) return false;
                // 3.-4. Let host be the result of host parsing buffer; a failure is a failure.
                auto host = parse_host(encode_utf8(m_buffer), special() ? HostKind::special : HostKind::opaque);
                if (!host) return false;
                // 5. Set url's host to host, buffer to the empty string, and state to port state.
                m_url.m_host = std::move(*host);
                m_buffer.clear();
                m_state = State::port;
                return true;
            }
            // 3. Otherwise, if c is the EOF code point, "/", "?" or "#", or url is special and c is "\":
            if (ch == kEof || ch == U'/' || ch == U'?' || ch == U'#' || (special() && ch == U'\\')) {
                // Decrease pointer by 1.
                back();
                // 1. If url is special and buffer is the empty string, return failure.
                if (special() && m_buffer.empty()) return false;
                // 3.-4. Let host be the result of host parsing buffer; a failure is a failure.
                auto host = parse_host(encode_utf8(m_buffer), special() ? HostKind::special : HostKind::opaque);
                if (!host) return false;
                // 5. Set url's host to host, buffer to the empty string, and state to path start state.
                m_url.m_host = std::move(*host);
                m_buffer.clear();
                m_state = State::path_start;
                return true;
            }
            // 4. Otherwise: track brackets and append c to buffer.
            if (ch == U'[') m_inside_brackets = true;
            if (ch == U']') m_inside_brackets = false;
            m_buffer.push_back(ch);
            return true;

        case State::port:
            // 1. If c is an ASCII digit, append c to buffer.
            if (is_ascii_digit(ch)) {
                m_buffer.push_back(ch);
                return true;
            }
            // 2. Otherwise, if c is the EOF code point, "/", "?" or "#", or url is special and c is "\":
            if (ch == kEof || ch == U'/' || ch == U'?' || ch == U'#' || (special() && ch == U'\\')) {
                // 1. If buffer is not the empty string:
                if (!m_buffer.empty()) {
                    // 1.-2. Let port be the decimal value of buffer; above 2^16 - 1 is failure.
                    std::uint32_t port = 0;
                    for (char32_t digit : m_buffer) {
                        port = port * 10 + (digit - U'0');
                        if (port > 0xFFFF) return false;
                    }
                    // 3. Set url's port to null, if port is url's scheme's default port; otherwise to port.
                    if (default_port(m_url.m_scheme) == port) {
                        m_url.m_port.reset();
                    } else {
                        m_url.m_port = static_cast<std::uint16_t>(port);
                    }
                    // 4. Set buffer to the empty string.
                    m_buffer.clear();
                }
                // 3. Set state to path start state and decrease pointer by 1.
                m_state = State::path_start;
                back();
                return true;
            }
            // 3. Otherwise, return failure.
            return false;

        case State::file:
            // 1.-2. Set url's scheme to "file" and url's host to the empty string.
            m_url.m_scheme = "file";
            m_url.m_host = EmptyHost{};
            // 3. If c is "/" or "\", set state to file slash state.
            if (ch == U'/' || ch == U'\\') {
                m_state = State::file_slash;
            }
            // 4. Otherwise, if base is non-null and base's scheme is "file":
            else if (m_base && m_base->m_scheme == "file") {
                // 1. Set url's host to base's host, url's path to a clone of base's path, and url's
                //    query to base's query.
                m_url.m_host = m_base->m_host;
                m_url.m_path = m_base->m_path;
                m_url.m_query = m_base->m_query;
                // 2. If c is "?", set url's query to the empty string and state to query state.
                if (ch == U'?') {
                    m_url.m_query = std::string();
                    m_state = State::query;
                }
                // 3. Otherwise, if c is "#", set url's fragment to the empty string and state to fragment state.
                else if (ch == U'#') {
                    m_url.m_fragment = std::string();
                    m_state = State::fragment;
                }
                // 4. Otherwise, if c is not the EOF code point:
                else if (ch != kEof) {
                    // 1. Set url's query to null.
                    m_url.m_query.reset();
                    // 2. If the rest does not start with a Windows drive letter, shorten url's path.
                    if (!starts_with_windows_drive_letter(from_pointer())) {
                        m_url.shorten_path();
                    }
                    // 3. Otherwise, set url's path to « ».
                    else {
                        m_url.path_segments().clear();
                    }
                    // 4. Set state to path state and decrease pointer by 1.
                    m_state = State::path;
                    back();
                }
            }
            // 5. Otherwise, set state to path state, and decrease pointer by 1.
            else {
                m_state = State::path;
                back();
            }
            return true;

        case State::file_slash:
            // 1. If c is "/" or "\", set state to file host state.
            if (ch == U'/' || ch == U'\\') {
                m_state = State::file_host;
                return true;
            }
            // 2. Otherwise: if base is non-null and base's scheme is "file":
            if (m_base && m_base->m_scheme == "file") {
                // 1. Set url's host to base's host.
                m_url.m_host = m_base->m_host;
                // 2. If the rest does not start with a Windows drive letter and base's path[0] is a
                //    normalized Windows drive letter, then append base's path[0] to url's path.
                const auto* base_path = std::get_if<std::vector<std::string>>(&m_base->m_path);
                if (!starts_with_windows_drive_letter(from_pointer()) && base_path && !base_path->empty() &&
                    is_normalized_windows_drive_letter((*base_path)[0])) {
                    m_url.path_segments().push_back((*base_path)[0]);
                }
            }
            // 3. Set state to path state, and decrease pointer by 1.
            m_state = State::path;
            back();
            return true;

        case State::file_host:
            // 1. If c is the EOF code point, "/", "\", "?" or "#", then decrease pointer by 1 and then:
            if (ch == kEof || ch == U'/' || ch == U'\\' || ch == U'?' || ch == U'#') {
                back();
                // 1. If buffer is a Windows drive letter, set state to path state (buffer is kept and
                //    becomes the first path segment).
                if (is_windows_drive_letter(m_buffer)) {
                    m_state = State::path;
                }
                // 2. Otherwise, if buffer is the empty string: set url's host to the empty string and
                //    state to path start state.
                else if (m_buffer.empty()) {
                    m_url.m_host = EmptyHost{};
                    m_state = State::path_start;
                }
                // 3. Otherwise:
                else {
                    // 1.-2. Let host be the result of host parsing buffer; a failure is a failure.
                    auto host = parse_host(encode_utf8(m_buffer), HostKind::special);
                    if (!host) return false;
                    // 3. If host is "localhost", then set host to the empty string.
                    if (const auto* domain = std::get_if<Domain>(&*host); domain && domain->name == "localhost") {
                        host = EmptyHost{};
                    }
                    // 4.-6. Set url's host to host, buffer to the empty string and state to path start state.
                    m_url.m_host = std::move(*host);
                    m_buffer.clear();
                    m_state = State::path_start;
                }
                return true;
            }
            // 2. Otherwise, append c to buffer.
            m_buffer.push_back(ch);
            return true;

        case State::path_start:
            // 1. If url is special: set state to path state; if c is neither "/" nor "\", decrease pointer by 1.
            if (special()) {
                m_state = State::path;
                if (ch != U'/' && ch != U'\\') back();
            }
            // 2. Otherwise, if c is "?", set url's query to the empty string and state to query state.
            else if (ch == U'?') {
                m_url.m_query = std::string();
                m_state = State::query;
            }
            // 3. Otherwise, if c is "#", set url's fragment to the empty string and state to fragment state.
            else if (ch == U'#') {
                m_url.m_fragment = std::string();
                m_state = State::fragment;
            }
            // 4. Otherwise, if c is not the EOF code point: set state to path state; if c is not "/",
            //    decrease pointer by 1.
            else if (ch != kEof) {
                m_state = State::path;
                if (ch != U'/') back();
            }
            return true;

        case State::path: {
            // 1. If c is the EOF code point or "/", or url is special and c is "\", or c is "?" or "#":
            const bool slash = ch == U'/' || (special() && ch == U'\\');
            if (ch == kEof || slash || ch == U'?' || ch == U'#') {
                const std::string buffer = encode_utf8(m_buffer);
                auto& path = m_url.path_segments();
                // 2. If buffer is a double-dot URL path segment: shorten url's path, and unless c
                //    is a slash, append the empty string to url's path.
                if (is_double_dot_segment(buffer)) {
                    m_url.shorten_path();
                    if (!slash) path.emplace_back();
                }
                // 3. Otherwise, if buffer is a single-dot URL path segment and c is not a slash,
                //    append the empty string to url's path.
                else if (is_single_dot_segment(buffer)) {
                    if (!slash) path.emplace_back();
                }
                // 4. Otherwise, if buffer is not a single-dot URL path segment:
                else {
                    std::string segment = buffer;
                    // 1. If url's scheme is "file", url's path is empty, and buffer is a Windows
                    //    drive letter, then replace the second code point in buffer with ":".
                    if (m_url.m_scheme == "file" && path.empty() && is_windows_drive_letter(m_buffer)) {
                        segment[1] = ':';
                    }
                    // 2. Append buffer to url's path.
                    path.push_back(std::move(segment));
                }
                // 5. Set buffer to the empty string.
                m_buffer.clear();
                // 6. If c is "?", set url's query to the empty string and state to query state.
                if (ch == U'?') {
                    m_url.m_query = std::string();
                    m_state = State::query;
                }
                // 7. If c is "#", set url's fragment to the empty string and state to fragment state.
                if (ch == U'#') {
                    m_url.m_fragment = std::string();
                    m_state = State::fragment;
                }
                return true;
            }
            // 2. Otherwise: UTF-8 percent-encode c using the path percent-encode set and append the
            //    result to buffer. (The buffer holds the encoded text, one ASCII code point per byte.)
            std::string encoded;
            append_percent_encoded(encoded, ch, EncodeSet::path);
            for (char byte : encoded) m_buffer.push_back(static_cast<unsigned char>(byte));
            return true;
        }

        case State::opaque_path: {
            auto& path = std::get<std::string>(m_url.m_path);
            // 1. If c is "?", set url's query to the empty string and state to query state.
            if (ch == U'?') {
                m_url.m_query = std::string();
                m_state = State::query;
            }
            // 2. Otherwise, if c is "#", set url's fragment to the empty string and state to fragment state.
            else if (ch == U'#') {
                m_url.m_fragment = std::string();
                m_state = State::fragment;
            }
            // 3. Otherwise, if c is a space: "%20" when a query or fragment follows directly, so that
            //    the path never ends in a space; a space otherwise.
            else if (ch == U' ') {
                if (remaining_starts_with(U"?") || remaining_starts_with(U"#")) {
                    path += "%20";
                } else {
                    path.push_back(' ');
                }
            }
            // 4. Otherwise, if c is not the EOF code point, UTF-8 percent-encode c using the C0
            //    control percent-encode set and append the result to url's path.
            else if (ch != kEof) {
                append_percent_encoded(path, ch, EncodeSet::c0_control);
            }
            return true;
        }

        case State::query:
            // 2. If c is "#" or the EOF code point: percent-encode buffer with the (special-)query
            //    percent-encode set and append it to url's query.
            if (ch == U'#' || ch == kEof) {
                const EncodeSet set = special() ? EncodeSet::special_query : EncodeSet::query;
                std::string& query = *m_url.m_query;
                for (char32_t code_point : m_buffer) append_percent_encoded(query, code_point, set);
                m_buffer.clear();
                // 4. If c is "#", set url's fragment to the empty string and state to fragment state.
                if (ch == U'#') {
                    m_url.m_fragment = std::string();
                    m_state = State::fragment;
                }
            }
            // 3. Otherwise, if c is not the EOF code point, append c to buffer.
            else {
                m_buffer.push_back(ch);
            }
            return true;

        case State::fragment:
            // 1. If c is not the EOF code point, UTF-8 percent-encode c using the fragment
            //    percent-encode set and append the result to url's fragment.
            if (ch != kEof) append_percent_encoded(*m_url.m_fragment, ch, EncodeSet::fragment);
            return true;
    }
    return false;
}

std::optional<Url> parse(std::string_view input, const Url* base) {
    std::u32string code_points = decode_utf8(input);
    // 1. Remove any leading and trailing C0 control or space from input.
    std::size_t start = 0;
    std::size_t end = code_points.size();
    while (start < end && is_c0_control_or_space(code_points[start])) ++start;
    while (end > start && is_c0_control_or_space(code_points[end - 1])) --end;
    // 3. Remove all ASCII tab or newline from input.
    std::u32string cleaned;
    cleaned.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
        if (!is_ascii_tab_or_newline(code_points[i])) cleaned.push_back(code_points[i]);
    }
    return Parser(std::move(cleaned), base).run();
}

// URL serializer
std::string Url::href() const {
    // 1. Let output be url's scheme and ":" concatenated.
    std::string output = m_scheme + ":";
    // 2. If url's host is non-null: "//", the credentials with "@", the host and the port.
    if (m_host) {
        output += "//";
        if (includes_credentials()) {
            output += m_username;
            if (!m_password.empty()) output += ":" + m_password;
            output += "@";
        }
        output += serialize_host(*m_host);
        if (m_port) output += ":" + std::to_string(*m_port);
    }
    // 3. If url's host is null, url does not have an opaque path, url's path's size is greater than
    //    1, and url's path[0] is the empty string, then append "/." to output.
    if (!m_host) {
        const auto* segments = std::get_if<std::vector<std::string>>(&m_path);
        if (segments && segments->size() > 1 && (*segments)[0].empty()) output += "/.";
    }
    // 4. Append the result of URL path serializing url to output.
    output += pathname();
    // 5. If url's query is non-null, append "?", followed by url's query, to output.
    if (m_query) output += "?" + *m_query;
    // 6. If url's fragment is non-null, append "#", followed by url's fragment, to output.
    if (m_fragment) output += "#" + *m_fragment;
    return output;
}

std::string Url::host() const {
    if (!m_host) return {};
    if (!m_port) return serialize_host(*m_host);
    return serialize_host(*m_host) + ":" + std::to_string(*m_port);
}

std::string Url::hostname() const { return m_host ? serialize_host(*m_host) : std::string(); }

std::string Url::port() const { return m_port ? std::to_string(*m_port) : std::string(); }

// URL path serializer
std::string Url::pathname() const {
    // 1. If url has an opaque path, then return url's path.
    if (const auto* opaque = std::get_if<std::string>(&m_path)) return *opaque;
    // 2.-3. Otherwise, "/" followed by each segment.
    std::string output;
    for (const auto& segment : std::get<std::vector<std::string>>(m_path)) output += "/" + segment;
    return output;
}

std::string Url::search() const { return m_query && !m_query->empty() ? "?" + *m_query : std::string(); }

std::string Url::hash() const { return m_fragment && !m_fragment->empty() ? "#" + *m_fragment : std::string(); }

// origin
std::string Url::origin() const {
    // "blob": the origin of the URL in its path, when that is an http(s) URL.
    if (m_scheme == "blob") {
        const auto path_url = parse(pathname());
        if (path_url && (path_url->m_scheme == "http" || path_url->m_scheme == "https")) return path_url->origin();
        return "null";
    }
    // "ftp", "http", "https", "ws", "wss": the tuple (scheme, host, port, null).
    if (m_scheme == "ftp" || m_scheme == "http" || m_scheme == "https" || m_scheme == "ws" || m_scheme == "wss") {
        return m_scheme + "://" + host();
    }
    // "file" and every other scheme: an opaque origin.
    return "null";
}

}  // namespace korvanel::url
