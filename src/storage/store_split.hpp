// A whole store document cut into the parts the host keeps (the text before the notes, each note's text named by
// its identifier, the text after them), found by a lexical scan instead of a parse, so a document of millions of
// characters splits in milliseconds.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvanel::storage {

struct DocumentSplit {
    std::string before;  // up to and including the "[" of "notes"
    std::string after;   // from the "]" of "notes" to the end
    // Each element of "notes" as written, without the white space around it, in order, with its name: the note's
    // "id" (the last one, as a parser takes it), and for a repeated identifier the identifier, a NUL and the
    // lowest count from 1 up that no earlier note took.
    std::vector<std::pair<std::string, std::string>> notes;
};

// Nothing unless `text` is one JSON object with exactly one "notes" member whose value is a list of objects that
// each hold a text "id", so that before + the notes joined by "," + after reads as the same document.
std::optional<DocumentSplit> split_document(std::string_view text);

// The length of a UTF-8 text in UTF-16 code units: what the page counts in a script text.
std::size_t utf16_length(std::string_view text);

}  // namespace korvanel::storage
