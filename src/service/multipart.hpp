// The multipart/form-data bodies of the upload commands, laid out by us so that every byte is known.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.hpp"
#include "platform/http/client.hpp"

namespace korvanel::service {

struct FormPart {
    std::string name;  // plain ASCII, written as it is
    std::optional<std::string> file_name;
    std::optional<std::string> media_type;
    std::span<const std::uint8_t> body;  // kept alive by the caller until the form has been sent
};

class MultipartForm {
public:
    // A form with a boundary drawn afresh.
    MultipartForm();
    explicit MultipartForm(std::string boundary) : m_boundary(std::move(boundary)) {}

    void add(FormPart part) { m_parts.push_back(std::move(part)); }

    const std::string& boundary() const { return m_boundary; }
    std::string content_type() const { return "multipart/form-data; boundary=" + m_boundary; }

    // The whole form as a sequence of pieces: part heads and closing line owned by the form,
    // part bodies as the caller gave them (not copied).
    const http::BodyPieces& pieces();

private:
    std::string m_boundary;
    std::vector<FormPart> m_parts;
    std::vector<std::string> m_frames;
    http::BodyPieces m_pieces;
};

// Four random 64-bit numbers in 16 lower-case hexadecimal digits each, joined by "-".
std::string new_boundary();

// A file name as it stands between the quotes of its Content-Disposition parameter.
std::string quote_file_name(std::string_view name);

// A media type "type/subtype" with optional parameters, all of token characters (quoted parameter
// values allowed), nothing around it; given back with type and subtype in lower case.
Result<std::string> parse_media_type(std::string_view text);

}  // namespace korvanel::service
