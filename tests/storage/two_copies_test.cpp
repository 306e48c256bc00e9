// Two copies of the program writing one profile at once: every write reported done put its document on
// disk, and what a copy finds there right after is its own document or one renamed in later.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "storage/storage_fixtures.hpp"
#include "storage/store_host.hpp"

namespace korvanel::storage {
namespace {

using testing::file_text;
using testing::MarkerProtector;
using testing::TempFolder;

constexpr int kCopies = 2;
constexpr int kWrites = 150;

struct Record {
    std::uint64_t renamed = 0;  // the ticks just before and just after this document's rename; 0 when it never was
    std::uint64_t renamed_after = 0;
    bool rename_ok = false;
    bool reported_ok = false;
    int seen_copy = -1;         // what the file held right after the write was reported done
    int seen_write = -1;
};

// Shared by the processes: one clock and each document's record.
struct Board {
    std::atomic<std::uint64_t> clock{1};
    Record records[kCopies][kWrites];
};

std::string document(int copy, int write) {
    return "{\"copy\":" + std::to_string(copy) + ",\"write\":" + std::to_string(write) + ",\"pad\":\"" +
           std::string(static_cast<std::size_t>(write % 7) * 4096, 'x') + "\"}";
}

bool parse(std::string_view text, int& copy, int& write) {
    return std::sscanf(std::string(text).c_str(), "{\"copy\":%d,\"write\":%d", &copy, &write) == 2;
}

// Notes which document each rename carries, and when.
class TickingOperations final : public FileOperations {
public:
    explicit TickingOperations(Board& board) : m_board(board) {}

    int write(int fd, std::span<const std::uint8_t> bytes) override {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (!parse(text.substr(MarkerProtector::marker.size()), m_copy, m_write)) m_copy = m_write = -1;
        return FileOperations::write(fd, bytes);
    }
    int rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        Record* record = m_copy >= 0 ? &m_board.records[m_copy][m_write] : nullptr;
        if (record != nullptr) record->renamed = m_board.clock.fetch_add(1);
        const int code = FileOperations::rename(from, to);
        if (record != nullptr) {
            record->renamed_after = m_board.clock.fetch_add(1);
            record->rename_ok = code == 0;
        }
        return code;
    }

private:
    Board& m_board;
    int m_copy = -1;
    int m_write = -1;
};

void run_copy(int copy, const std::filesystem::path& folder, Board& board) {
    TickingOperations operations(board);
    StoreHost::Options options;
    options.folder = [folder]() -> Result<std::filesystem::path> { return folder; };
    options.protector = [](const std::filesystem::path&) { return std::make_unique<MarkerProtector>(); };
    options.operations = &operations;
    StoreHost host(std::move(options));
    for (int write = 0; write < kWrites; ++write) {
        std::promise<bool> done;
        host.write_whole(document(copy, write), [&](Result<Json> result) { done.set_value(result.has_value()); });
        Record& record = board.records[copy][write];
        record.reported_ok = done.get_future().get();
        if (!record.reported_ok) continue;
        const auto on_disk = file_text(folder / "store.json").value_or("");
        int seen_copy = -1, seen_write = -1;
        if (on_disk.starts_with(MarkerProtector::marker) &&
            parse(std::string_view(on_disk).substr(MarkerProtector::marker.size()), seen_copy, seen_write) &&
            on_disk == MarkerProtector::sealed(document(seen_copy, seen_write))) {
            record.seen_copy = seen_copy;
            record.seen_write = seen_write;
        }
    }
}

TEST(TwoCopies, EveryWriteReportedDoneWasOnDiskOrReplacedByALaterOne) {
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
            ::_exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a copy ended with status " << status;
    }

    int failed = 0, replaced = 0;
    for (int copy = 0; copy < kCopies; ++copy) {
        for (int write = 0; write < kWrites; ++write) {
            const Record& record = board->records[copy][write];
            SCOPED_TRACE("copy " + std::to_string(copy) + ", write " + std::to_string(write));
            if (!record.reported_ok) {
                ++failed;
                continue;
            }
            ASSERT_TRUE(record.rename_ok && record.renamed != 0) << "reported done without its own rename";
            ASSERT_GE(record.seen_copy, 0) << "the file did not hold one whole document";
            if (record.seen_copy == copy && record.seen_write == write) continue;
            const Record& seen = board->records[record.seen_copy][record.seen_write];
            ASSERT_TRUE(seen.rename_ok) << "the file holds a document whose own write never renamed it";
            // Two renames at once may land in either order: the one found must have ended after this one began.
            ASSERT_GT(seen.renamed_after, record.renamed) << "replaced by an earlier document";
            ++replaced;
        }
    }
    EXPECT_EQ(failed, 0) << "two copies never make each other's writes fail";
    std::cout << kCopies * kWrites << " writes, " << replaced << " found replaced by the other copy's later write\n";
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const auto name = entry.path().filename();
        EXPECT_TRUE(name == "store.json" || name == "store.previous.json") << name << ": no temporary file is left";
    }
    board->~Board();
    ::munmap(shared, sizeof(Board));
}

}  // namespace
}  // namespace korvanel::storage
