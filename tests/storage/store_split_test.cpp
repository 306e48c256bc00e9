// The lexical split of a stored document into the parts the host keeps: where it cuts, how it names the notes, and
// the texts it leaves whole because their parts would not join back into the same text.
#include "storage/store_split.hpp"

#include <gtest/gtest.h>

namespace korvanel::storage {
namespace {

std::string joined(const DocumentSplit& split) {
    std::string text = split.before;
    for (std::size_t i = 0; i < split.notes.size(); ++i) text += (i ? "," : "") + split.notes[i].second;
    return text + split.after;
}

std::vector<std::string> names(const DocumentSplit& split) {
    std::vector<std::string> made;
    for (const auto& note : split.notes) made.push_back(note.first);
    return made;
}

TEST(StoreSplit, CutsAroundEachNoteAndJoinsBackIntoTheSameText) {
    struct Case {
        std::string text;
        std::string before, after;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {R"({"v":1,"notes":[{"id":"a","body":"x"},{"id":"b"}],"z":[1,{"q":"]"}]})",
         R"({"v":1,"notes":[)",
         R"(],"z":[1,{"q":"]"}]})",
         {"a", "b"}},
        {R"({"notes":[]})", R"({"notes":[)", "]}", {}},
        // Texts with quotes, brackets and backslashes inside; white space outside the notes stays where it was.
        {" {\n \"s\" : \"a \\\"}]\\\\\" , \"notes\" : [{\"body\":\"[{\\\"\",\"id\":\"a\"}] }\n",
         " {\n \"s\" : \"a \\\"}]\\\\\" , \"notes\" : [",
         "] }\n",
         {"a"}},
        // The identifier as a parser reads it: escapes decoded, the last of repeated keys.
        {R"({"notes":[{"id":"\u0430\"b","\u0069d":"c"},{"id":"\u0430\"b"}]})", R"({"notes":[)", "]}", {"c", "а\"b"}},
        // A lone surrogate reads as U+FFFD, as the host reads a page's message that names the note.
        {R"({"notes":[{"id":"evil-\ud800"},{"id":"evil-\udfff"}]})",
         R"({"notes":[)",
         "]}",
         {"evil-\xEF\xBF\xBD", std::string("evil-\xEF\xBF\xBD\0"
                                           "1",
                                           10)}},
        // A name an identifier itself takes is skipped.
        {R"({"notes":[{"id":"a"},{"id":"a\u00001"},{"id":"a"},{"id":"a"}]})",
         R"({"notes":[)",
         "]}",
         {"a",
          std::string("a\0"
                      "1",
                      3),
          std::string("a\0"
                      "2",
                      3),
          std::string("a\0"
                      "3",
                      3)}},
        // A repeated identifier is named apart, the way the page names it.
        {R"({"notes":[{"id":"a"},{"id":"a"},{"id":"a"}]})",
         R"({"notes":[)",
         "]}",
         {"a",
          std::string("a\0"
                      "1",
                      3),
          std::string("a\0"
                      "2",
                      3)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto split = split_document(c.text);
        ASSERT_TRUE(split);
        EXPECT_EQ(split->before, c.before);
        EXPECT_EQ(split->after, c.after);
        EXPECT_EQ(names(*split), c.names);
        EXPECT_EQ(joined(*split), c.text);
    }
}

TEST(StoreSplit, LeavesWholeWhatItCannotCutExactly) {
    const char* cases[] = {
        "",
        "[]",
        "null",
        R"({"v":1})",
        R"({"notes":{}})",
        R"({"notes":[1]})",
        R"({"notes":[{"body":"no id"}]})",
        R"({"notes":[{"id":7}]})",
        R"({"notes":[{"id":"a"}],"notes":[]})",
        R"({"n\u006ftes":[{"id":"a"}],"notes":[]})",
        // White space around the notes would not survive joining them with "," alone.
        R"({"notes":[ {"id":"a"}]})",
        R"({"notes":[{"id":"a"}, {"id":"b"}]})",
        R"({"notes":[{"id":"a"} ]})",
        R"({"notes":[ ]})",
        // Cut short, or something after the document.
        R"({"notes":[{"id":"a"})",
        R"({"notes":[{"id":"a}]})",
        R"({"notes":[{"id":"a"}]} x)",
    };
    for (const char* text : cases) EXPECT_FALSE(split_document(text)) << text;
}

TEST(StoreSplit, CountsUtf16UnitsAsThePageDoes) {
    EXPECT_EQ(utf16_length(""), 0u);
    EXPECT_EQ(utf16_length("abc"), 3u);
    EXPECT_EQ(utf16_length("Жук"), 3u);
    EXPECT_EQ(utf16_length("€"), 1u);
    EXPECT_EQ(utf16_length("a😀b"), 4u);
}

}  // namespace
}  // namespace korvanel::storage
