// Two copies of the program editing one profile at once, each with a page that sends only what it changed and, when
// its write is refused as stale, reads what is there and sends its own changes again on top (as a page does after the
// other window's save). Each host takes in what the other copy wrote instead of writing over it, so no edit either
// copy saw confirmed is lost: every note a copy alone edits ends with its last edit, and a note both edit ends with
// one of their last edits.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <map>

#include "storage/storage_fixtures.hpp"
#include "storage/store_host.hpp"

namespace korvanel::storage {
namespace {

using testing::file_text;
using testing::MarkerProtector;
using testing::TempFolder;

constexpr int kCopies = 2;
constexpr int kEdits = 80;
constexpr int kOwnNotes = 5;

// Shared by the processes: the last edit each copy saw confirmed, of its own notes and of the note both edit.
struct Board {
    char own[kCopies][kOwnNotes][32];
    char shared[kCopies][32];
    int refused[kCopies];
};

const std::string before_notes = "{\"notes\":[";
const std::string after_notes = "]}";

std::string note_text(const std::string& id, const std::string& value) { return Json{{"id", id}, {"v", value}}.dump(); }

Result<Json> wait_for(const std::function<void(StoreHost::Answer)>& call) {
    std::promise<Result<Json>> done;
    call([&](Result<Json> result) { done.set_value(std::move(result)); });
    return done.get_future().get();
}

// The page of one copy: the notes as it holds them, and the revision the host confirmed.
class Page {
public:
    Page(StoreHost& host, std::string writer) : m_host(host), m_writer(std::move(writer)) {}

    // Saves the edits; answers how many times the host refused them as stale first. Fails the test on any other error.
    int save(const std::map<std::string, std::string>& edits) {
        for (const auto& [id, text] : edits) put(id, text);
        int refused = 0;
        for (bool whole = m_base == 0;;) {
            Json parts = {{"writer", m_writer}, {"notes", Json::array()}};
            for (const auto& [id, text] : (whole ? m_notes : edits)) parts["notes"].push_back(Json::array({id, text}));
            if (whole) {
                parts["before"] = before_notes;
                parts["after"] = after_notes;
            } else {
                parts["base"] = m_base;
            }
            parts["order"] = m_order;
            auto written = wait_for([&](StoreHost::Answer answer) { m_host.write_parts(parts, std::move(answer)); });
            if (written) {
                m_base = written->at("revision").get<std::uint64_t>();
                return refused;
            }
            EXPECT_EQ(written.error(), stale_store_parts);
            if (written.error() != stale_store_parts) return refused;
            ++refused;
            // What the other copy wrote, with this page's edits on top.
            auto read = wait_for([&](StoreHost::Answer answer) { m_host.read(0, std::move(answer)); });
            EXPECT_TRUE(read.has_value());
            if (!read.has_value()) return refused;
            take(*read);
            for (const auto& [id, text] : edits) put(id, text);
            whole = !read->contains("split");
        }
    }

private:
    void put(const std::string& id, const std::string& text) {
        if (!m_notes.contains(id)) m_order.push_back(id);
        m_notes[id] = text;
    }

    void take(const Json& reply) {
        m_base = reply.at("revision").get<std::uint64_t>();
        m_notes.clear();
        m_order.clear();
        if (!reply.at("text").is_string()) return;
        const Json doc = Json::parse(reply.at("text").get<std::string>());
        for (const auto& note : doc.at("notes")) {
            put(note.at("id").get<std::string>(), note.dump());
        }
    }

    StoreHost& m_host;
    std::string m_writer;
    std::uint64_t m_base = 0;
    std::map<std::string, std::string> m_notes;
    std::vector<std::string> m_order;
};

void run_copy(int copy, const std::filesystem::path& folder, Board& board) {
    StoreHost::Options options;
    options.folder = [folder]() -> Result<std::filesystem::path> { return folder; };
    options.protector = [](const std::filesystem::path&) { return std::make_unique<MarkerProtector>(); };
    options.log = [](const std::string&) {};
    StoreHost host(std::move(options));
    Page page(host, "page-" + std::to_string(copy));
    for (int edit = 0; edit < kEdits; ++edit) {
        const std::string value = std::to_string(copy) + ":" + std::to_string(edit);
        const std::string own = "c" + std::to_string(copy) + "-" + std::to_string(edit % kOwnNotes);
        std::map<std::string, std::string> edits{{own, note_text(own, value)}};
        if (edit % 3 == 0) edits.emplace("shared", note_text("shared", value));
        board.refused[copy] += page.save(edits);
        std::snprintf(board.own[copy][edit % kOwnNotes], sizeof board.own[copy][0], "%s", value.c_str());
        if (edit % 3 == 0) std::snprintf(board.shared[copy], sizeof board.shared[copy], "%s", value.c_str());
    }
}

// Each host read the file once and wrote its own document over it: the copy that saved last wiped what the other had
// seen confirmed.
TEST(TwoCopies, EditsBothCopiesSawConfirmedAreAllInTheStore) {
    TempFolder folder;
    void* shared = ::mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* board = new (shared) Board();

    pid_t children[kCopies];
    for (int copy = 0; copy < kCopies; ++copy) {
        children[copy] = ::fork();
        ASSERT_GE(children[copy], 0);
        if (children[copy] == 0) {
            run_copy(copy, folder.path(), *board);
            ::_exit(::testing::Test::HasFailure() ? 1 : 0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a copy ended with status " << status;
    }

    const auto stored = file_text(folder.path() / "store.json").value_or("");
    ASSERT_TRUE(stored.starts_with(MarkerProtector::marker));
    std::map<std::string, std::string> values;
    const Json doc = Json::parse(stored.substr(MarkerProtector::marker.size()));
    for (const auto& note : doc.at("notes")) {
        values[note.at("id").get<std::string>()] = note.at("v").get<std::string>();
    }
    for (int copy = 0; copy < kCopies; ++copy) {
        for (int k = 0; k < kOwnNotes; ++k) {
            const std::string id = "c" + std::to_string(copy) + "-" + std::to_string(k);
            EXPECT_EQ(values[id], board->own[copy][k]) << id;
        }
    }
    EXPECT_TRUE(values["shared"] == board->shared[0] || values["shared"] == board->shared[1]) << values["shared"];
    EXPECT_EQ(values.size(), static_cast<std::size_t>(kCopies * kOwnNotes + 1));
    std::cout << kCopies * kEdits << " edits; writes refused as stale and sent again on top: " << board->refused[0]
              << " and " << board->refused[1] << "\n";
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const auto name = entry.path().filename();
        EXPECT_TRUE(name == "store.json" || name == "store.previous.json") << name << ": no temporary file is left";
    }
    board->~Board();
    ::munmap(shared, sizeof(Board));
}

}  // namespace
}  // namespace korvanel::storage
