// The multipart writer and the media-type check. The input describes parts (name, file name, media
// type, body); the written form must read back as exactly those parts, with no header line a file
// name or media type could add. A media type given back is itself accepted and unchanged by a
// second check.
#include <algorithm>

#include <optional>

#include "driver.hpp"
#include "service/multipart.hpp"

namespace {

using korvanel::fuzz::check;
namespace service = korvanel::service;

// Both the form and the reader below use this value. It is written without the two leading dashes
// that a delimiter line adds.
const std::string kBoundary = "fuzz-0123456789abcdef";

// Splits the input at 0x00 bytes: each part takes four fields.
std::vector<std::string_view> fields(std::string_view text) {
    // Text with n NUL bytes gives n + 1 fields, so empty text gives one empty field and "a", NUL,
    // NUL, "b" gives "a", "" and "b". The fields are views into the input and live only as long as
    // it does.
    std::vector<std::string_view> out;
    while (true) {
        const auto end = text.find('\0');
        out.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return out;
        text.remove_prefix(end + 1);
    }
}

// Names limited to these characters need no escaping, which lets the reader below build the
// expected disposition line by plain concatenation. An empty name passes as well.
bool is_plain_name(std::string_view name) {
    return std::ranges::all_of(name,
                               [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// The cast matters where char is signed: a byte from 0x80 up, as in any non-ASCII UTF-8 name,
// would otherwise be negative and count as a control byte. Tab is let through.
bool has_control(std::string_view text) {
    return std::ranges::any_of(text,
                               [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F; });
}

std::string unquote(std::string_view quoted) {
    std::string out;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        // A backslash is dropped and the character after it is taken as it stands, so a\"b becomes
        // a"b and two backslashes become one. A backslash at the very end has nothing to escape
        // and is kept.
        if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
        out += quoted[i];
    }
    return out;
}

}  // namespace

void fuzz_one(std::span<const std::uint8_t> bytes) {
    const std::string_view text = korvanel::fuzz::text_of(bytes);
    const auto list = fields(text);

    // Whatever its place in a part, a field is tried as a media type, so this check also runs on
    // inputs too short to describe a part.
    for (const auto field : list) {
        const auto media = service::parse_media_type(field);
        if (!media) continue;
        // Control bytes are ruled out only before the first semicolon; the parameters after it are
        // held just to the line-break check that follows. Without a semicolon find gives npos and
        // substr takes the whole text.
        check(!has_control(std::string_view(*media).substr(0, media->find(';'))), "a media type kept a control byte");
        check(media->find_first_of("\r\n") == std::string::npos, "a media type kept a line break");
        const auto again = service::parse_media_type(*media);
        check(again.has_value() && *again == *media, "a checked media type is not a fixed point");
        // For "text/plain; charset=UTF-8" the essence is "text/plain", so capitals in a parameter
        // are allowed.
        const std::string_view essence = std::string_view(*media).substr(0, media->find_first_of("; \t"));
        check(std::ranges::none_of(essence, [](char c) { return c >= 'A' && c <= 'Z'; }),
              "a media type's type or subtype is not in lower case");
    }

    service::MultipartForm form(kBoundary);
    struct Expected {
        std::string name;
        std::optional<std::string> file_name;
        std::optional<std::string> media_type;
        // The body stays a view into the fuzz input, which outlives the form and the list; moving
        // an Expected therefore leaves the bytes handed to the form in place.
        std::string_view body;
    };
    std::vector<Expected> parts;
    // Fields left over after the last full group of four are ignored: ten fields give two parts
    // and the last two go unused.
    for (std::size_t i = 0; i + 4 <= list.size(); i += 4) {
        // A body holding the boundary could not be told from a delimiter, so such an input is
        // dropped whole rather than reported as a mismatch.
        if (!is_plain_name(list[i]) || list[i + 3].find(kBoundary) != std::string_view::npos) return;
        Expected part{std::string(list[i]), std::nullopt, std::nullopt, list[i + 3]};
        // An empty field stands for an absent file name or media type, so a present but empty file
        // name is not tried.
        if (!list[i + 1].empty()) part.file_name = std::string(list[i + 1]);
        if (!list[i + 2].empty()) {
            auto media = service::parse_media_type(list[i + 2]);
            if (!media) return;
            part.media_type = *media;
        }
        form.add({part.name,
                  part.file_name,
                  part.media_type,
                  {reinterpret_cast<const std::uint8_t*>(part.body.data()), part.body.size()}});
        parts.push_back(std::move(part));
    }
    std::string written;
    for (const auto piece : form.pieces()) written.append(reinterpret_cast<const char*>(piece.data()), piece.size());

    // Reads the form back the way a server would.
    const std::string delimiter = "--" + kBoundary;
    std::string_view rest = written;
    check(rest.ends_with(delimiter + "--\r\n"), "the form does not end with its closing delimiter");
    // The 4 is the length of the closing "--" and CRLF. What remains must end in the CRLF that
    // leads into the closing delimiter, or be empty when the form has no parts.
    rest.remove_suffix(delimiter.size() + 4);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The CRLF before a delimiter belongs to the delimiter, not to the body ahead of it. Only
        // the first part has none.
        const std::string start = (i == 0 ? "" : "\r\n") + delimiter + "\r\n";
        check(rest.starts_with(start), "a part does not start with the delimiter");
        rest.remove_prefix(start.size());
        const auto head_end = rest.find("\r\n\r\n");
        check(head_end != std::string_view::npos, "a part head does not end");
        const std::string_view head = rest.substr(0, head_end);
        rest.remove_prefix(head_end + 4);
        std::vector<std::string_view> lines;
        for (std::string_view h = head;;) {
            const auto end = h.find("\r\n");
            lines.push_back(h.substr(0, end));
            if (end == std::string_view::npos) break;
            h.remove_prefix(end + 2);
        }
        // The count catches a file name or media type that smuggled in a CRLF: the head would then
        // split into more lines than the part calls for.
        check(lines.size() == (parts[i].media_type ? 2u : 1u), "a part head has a line of its own making");
        for (const auto line : lines)
            check(line.find_first_of("\r\n") == std::string_view::npos, "a lone CR or LF in a head");
        std::string disposition = "Content-Disposition: form-data; name=\"" + parts[i].name + "\"";
        check(lines[0].starts_with(disposition), "the disposition line differs");
        std::string_view params = lines[0].substr(disposition.size());
        if (parts[i].file_name) {
            check(params.starts_with("; filename=\"") && params.ends_with("\""), "the file name parameter is missing");
            // 12 is the length of the opening text up to and including the quote, 13 adds the
            // closing quote. For ; filename="a.txt" that is 18 characters, so 5 are taken: a.txt.
            const std::string_view quoted = params.substr(12, params.size() - 13);
            bool escaped = false;
            for (const char c : quoted) {
                check(escaped || c != '"', "a quote ends the file name early");
                // The second backslash of a pair clears the flag, so a quote after two backslashes
                // counts as unescaped, while one after a single backslash does not.
                escaped = !escaped && c == '\\';
            }
            check(!escaped, "the file name ends in a lone backslash");
            check(!has_control(quoted), "a control byte in the file name");
            // A name with control bytes cannot be written as it is, so only names without them
            // must read back unchanged.
            if (!has_control(*parts[i].file_name)) {
                check(unquote(quoted) == *parts[i].file_name, "the file name did not read back");
            }
        } else {
            check(params.empty(), "a file name parameter appeared");
        }
        if (parts[i].media_type) check(lines[1] == "Content-Type: " + *parts[i].media_type, "the media type differs");
        const std::string_view body = parts[i].body;
        // The body is matched by its known bytes and length, not by a search for the next
        // delimiter, so bodies with line breaks or dashes are compared exactly.
        check(rest.starts_with(body), "a part body did not read back");
        rest.remove_prefix(body.size());
    }
    check(rest == (parts.empty() ? "" : "\r\n"), "bytes between the last part and the closing delimiter");
}
