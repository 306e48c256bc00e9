// Multipart form layout: part heads, file-name quoting, boundaries and the media-type check.
#include "service/multipart.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>

namespace korvanel::service {

namespace {

bool is_token_char(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Consumes a token from the front of `text`; false when there is none.
bool take_token(std::string_view& text, std::string_view* token = nullptr) {
    std::size_t n = 0;
    while (n < text.size() && is_token_char(text[n])) ++n;
    if (n == 0) return false;
    if (token != nullptr) *token = text.substr(0, n);
    text.remove_prefix(n);
    return true;
}

bool is_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// A quoted string of a header parameter. A backslash quotes the next byte, but never a control
// character: the media type reaches the part's header as it is, and a quoted line break would end it.
bool take_quoted(std::string_view& text) {
    if (text.empty() || text.front() != '"') return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '"') {
            text.remove_prefix(i + 1);
            return true;
        }
        if (c == '\\') {
            if (++i == text.size()) return false;
            c = static_cast<unsigned char>(text[i]);
        }
        if (is_control(c)) return false;
    }
    return false;
}

void skip_ows(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return out;
}

}  // namespace

MultipartForm::MultipartForm() : m_boundary(new_boundary()) {}

const http::BodyPieces& MultipartForm::pieces() {
    m_frames.clear();
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        const FormPart& part = m_parts[i];
        std::string head = i == 0 ? "" : "\r\n";
        head += "--" + m_boundary + "\r\n";
        head += "Content-Disposition: form-data; name=\"" + part.name + "\"";
        if (part.file_name) head += "; filename=\"" + quote_file_name(*part.file_name) + "\"";
        head += "\r\n";
        if (part.media_type) head += "Content-Type: " + *part.media_type + "\r\n";
        head += "\r\n";
        m_frames.push_back(std::move(head));
    }
    m_frames.push_back((m_parts.empty() ? "--" : "\r\n--") + m_boundary + "--\r\n");

    // Spans are taken only now: the frames no longer move.
    m_pieces.clear();
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        m_pieces.push_back(http::bytes_of(m_frames[i]));
        m_pieces.push_back(m_parts[i].body);
    }
    m_pieces.push_back(http::bytes_of(m_frames.back()));
    return m_pieces;
}

std::string new_boundary() {
    std::random_device device;
    std::string boundary;
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t value = (std::uint64_t{device()} << 32) | device();
        std::array<char, 17> digits{};
        std::snprintf(digits.data(), digits.size(), "%016llx", static_cast<unsigned long long>(value));
        if (i > 0) boundary += '-';
        boundary += digits.data();
    }
    return boundary;
}

std::string quote_file_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (is_control(byte)) {
            // A raw line break would end the part's header and let the name write headers of its
            // own; control characters go percent-encoded, as browsers send them.
            std::array<char, 4> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "%%%02X", byte);
            out += escaped.data();
        } else {
            out += c;
        }
    }
    return out;
}

Result<std::string> parse_media_type(std::string_view text) {
    const auto refuse = [] { return fail("could not build the request: invalid media type for the file part"); };
    std::string_view rest = text;
    std::string_view type;
    std::string_view subtype;
    if (!take_token(rest, &type) || rest.empty() || rest.front() != '/') return refuse();
    rest.remove_prefix(1);
    if (!take_token(rest, &subtype)) return refuse();
    const std::string_view parameters = rest;
    while (!rest.empty()) {
        skip_ows(rest);
        if (rest.empty() || rest.front() != ';') return refuse();
        rest.remove_prefix(1);
        skip_ows(rest);
        if (!take_token(rest) || rest.empty() || rest.front() != '=') return refuse();
        rest.remove_prefix(1);
        if (!take_token(rest) && !take_quoted(rest)) return refuse();
    }
    return lower(type) + "/" + lower(subtype) + std::string(parameters);
}

}  // namespace korvanel::service
