// The lexical split of a whole store document into its parts.
#include "storage/store_split.hpp"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/json.hpp"

namespace korvanel::storage {

namespace {

class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    std::size_t size() const { return m_text.size(); }
    char at(std::size_t index) const { return index < m_text.size() ? m_text[index] : '\0'; }
    std::string_view slice(std::size_t from, std::size_t to) const { return m_text.substr(from, to - from); }

    std::size_t skip_space(std::size_t index) const {
        while (index < m_text.size() &&
               (m_text[index] == ' ' || m_text[index] == '\n' || m_text[index] == '\r' || m_text[index] == '\t')) {
            ++index;
        }
        return index;
    }

    // From an opening quote: the index after the closing one. Texts are most of a document, so the scan jumps from
    // quote to quote.
    std::optional<std::size_t> string_end(std::size_t index) const {
        for (std::size_t from = index + 1;;) {
            const void* found = std::memchr(m_text.data() + from, '"', m_text.size() - from);
            if (found == nullptr) return std::nullopt;
            const std::size_t quote = static_cast<const char*>(found) - m_text.data();
            std::size_t slashes = 0;
            while (quote - slashes > index + 1 && m_text[quote - slashes - 1] == '\\') ++slashes;
            if (slashes % 2 == 0) return quote + 1;
            from = quote + 1;
        }
    }

    // The index after the value that starts at `index`.
    std::optional<std::size_t> value_end(std::size_t index) const {
        const char first = at(index);
        if (first == '"') return string_end(index);
        if (first != '{' && first != '[') {
            std::size_t end = index;
            while (end < m_text.size() && std::strchr(",}] \n\r\t", m_text[end]) == nullptr) ++end;
            if (end == index) return std::nullopt;
            return end;
        }
        std::size_t depth = 0;
        for (std::size_t i = index; i < m_text.size();) {
            const char c = m_text[i];
            if (c == '"') {
                auto end = string_end(i);
                if (!end) return std::nullopt;
                i = *end;
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if ((c == '}' || c == ']') && --depth == 0) return i + 1;
            ++i;
        }
        return std::nullopt;
    }

    // Calls `member(key literal, value start, value end)` for each member of the object at `index`; the index
    // after the object, or nothing when it is not one.
    template <typename Member>
    std::optional<std::size_t> members(std::size_t index, Member&& member) const {
        if (at(index) != '{') return std::nullopt;
        std::size_t i = skip_space(index + 1);
        if (at(i) == '}') return i + 1;
        for (;;) {
            if (at(i) != '"') return std::nullopt;
            auto key_end = string_end(i);
            if (!key_end) return std::nullopt;
            const std::string_view key = slice(i, *key_end);
            i = skip_space(*key_end);
            if (at(i) != ':') return std::nullopt;
            i = skip_space(i + 1);
            auto end = value_end(i);
            if (!end || !member(key, i, *end)) return std::nullopt;
            i = skip_space(*end);
            if (at(i) == '}') return i + 1;
            if (at(i) != ',') return std::nullopt;
            i = skip_space(i + 1);
        }
    }

private:
    std::string_view m_text;
};

// The text a string literal stands for, as the host reads the page's messages, so that a note is named alike
// whether the host cut it from the stored text or a page's write named it.
std::optional<std::string> literal_text(std::string_view literal) {
    if (literal.find('\\') == std::string_view::npos) return std::string(literal.substr(1, literal.size() - 2));
    Json value = parse_script_json(literal);
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

}  // namespace

std::optional<DocumentSplit> split_document(std::string_view text) {
    const Scanner scan(text);
    const std::size_t start = scan.skip_space(0);
    std::optional<std::size_t> notes_at;
    bool repeated = false;
    auto end = scan.members(start, [&](std::string_view key, std::size_t value, std::size_t) {
        if (literal_text(key) == "notes") {
            repeated = repeated || notes_at.has_value();
            notes_at = value;
        }
        return true;
    });
    if (!end || repeated || !notes_at || scan.at(*notes_at) != '[' || scan.skip_space(*end) != text.size()) {
        return std::nullopt;
    }

    DocumentSplit split;
    split.before = std::string(scan.slice(0, *notes_at + 1));
    std::unordered_set<std::string> names;
    std::unordered_map<std::string, std::size_t> copies;
    std::size_t i = *notes_at + 1;
    // The notes go back joined by "," alone: white space around them would not survive, so such a text stays whole.
    if (scan.at(i) != ']') {
        for (;;) {
            std::optional<std::string> id;
            auto note_end = scan.members(i, [&](std::string_view key, std::size_t value, std::size_t value_end) {
                if (literal_text(key) != "id") return true;
                id = scan.at(value) == '"' ? literal_text(scan.slice(value, value_end)) : std::nullopt;
                return true;
            });
            if (!note_end || !id) return std::nullopt;
            std::string name = *id;
            if (names.contains(name)) {
                // Counted on from the last copy of this identifier: every lower count is taken by then, and a store
                // of thousands of copies of one identifier is named in linear time.
                std::size_t& copy = copies[*id];
                do {
                    name = *id + '\0' + std::to_string(++copy);
                } while (names.contains(name));
            }
            names.insert(name);
            split.notes.emplace_back(std::move(name), std::string(scan.slice(i, *note_end)));
            i = *note_end;
            if (scan.at(i) == ']') break;
            if (scan.at(i) != ',') return std::nullopt;
            ++i;
        }
    }
    split.after = std::string(scan.slice(i, text.size()));
    return split;
}

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Every byte but a continuation byte starts a character; one of four bytes needs two units.
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
}

}  // namespace korvanel::storage
