// Times write_app_store on a 10 MiB document next to the floor of the same disk: writing, syncing and
// renaming 10 MiB of plain bytes. Run through run.sh, which picks the data folder and the key source.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "storage/app_data.hpp"
#include "storage/app_store.hpp"

namespace {

// Both sides of the comparison get exactly 10,485,760 bytes, because document_of pads its text to
// the size asked for and the same string goes to the floor and to the store.
constexpr std::size_t large_size = 10 * 1024 * 1024;
// An odd count gives a true middle value: 15 sorted times have their median at index 7. Warm-up
// runs are not counted in it.
constexpr int repetitions = 15;

struct Figures {
    double median;
    double low;
    double high;
};

// Takes its own copy, so sorting leaves the caller's order alone. The list must not be empty,
// since the first, last and middle elements are read unchecked; an even count would yield the
// upper of the two middle values.
Figures summary(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

// Uses the steady clock, so a change of the system time during a run cannot bend the figure.
double time_once(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One untimed run comes first, so that first-use costs stay out of the 15 timed ones.
Figures time_alone(const std::function<void()>& run) {
    run();
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) times.push_back(time_once(run));
    return summary(times);
}

// Runs the two in turns, so that a busy moment of the machine weighs on both alike.
std::pair<Figures, Figures> time_in_turns(const std::function<void()>& first, const std::function<void()>& second) {
    first();  // warm-up: page cache, key creation, first connection to the bus
    second();
    std::vector<double> first_times;
    std::vector<double> second_times;
    for (int i = 0; i < repetitions; ++i) {
        first_times.push_back(time_once(first));
        second_times.push_back(time_once(second));
    }
    return {summary(first_times), summary(second_times)};
}

// Because this never returns, code after a failed check can use the value straight away, as main
// does with folder.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench_store_write: %s\n", what.c_str());
    std::exit(1);
}

// The floor: the same bytes written plainly to a temporary file, synced and renamed into place.
void plain_replace(const std::filesystem::path& folder, const std::string& bytes) {
    const auto temporary = folder / "floor.tmp";
    // O_TRUNC lets a temporary file left by an interrupted run be reused, and every round starts
    // from an empty file.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) die("cannot create the floor file");
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than it was offered, so each pass goes on from the count
        // already written.
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) die("cannot write the floor file");
        done += static_cast<std::size_t>(written);
    }
    // The sync comes before the rename so that the new bytes have reached the disk before
    // floor.json names them; its cost is part of the floor being measured.
    if (::fsync(fd) != 0 || ::close(fd) != 0) die("cannot sync the floor file");
    if (::rename(temporary.c_str(), (folder / "floor.json").c_str()) != 0) die("cannot rename the floor file");
}

// A store-like document: JSON text with notes of mixed ASCII and Cyrillic.
std::string document_of(std::size_t size) {
    std::string text = "{\"version\":2,\"notes\":[";
    const std::string note =
        "{\"id\":\"3f2a\",\"title\":\"\xD0\x97\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB0\",\"body\":\"lorem "
        "ipsum dolor sit amet\"},";
    while (text.size() + note.size() + 2 < size) text += note;
    // Fills the gap with spaces, keeping two bytes for the closing brackets, so the result has
    // exactly the requested size in bytes. The loop stops early enough for the subtraction not to
    // wrap, provided size is at least 24: the 22-byte opening plus those two.
    text.append(size - 2 - text.size(), ' ');
    text += "]}";
    return text;
}

}  // namespace

int main() {
    using namespace korvanel;
    auto folder = storage::app_data_dir();
    if (!folder) die(folder.error());

    const std::string large = document_of(large_size);
    const std::string small = document_of(1024);
    auto check = [](const Result<Json>& reply) {
        if (!reply) die(reply.error());
    };

    const auto [floor, write_large] =
        time_in_turns([&] { plain_replace(*folder, large); }, [&] { check(storage::write_app_store(large)); });
    // The order of the measurements matters: this read needs the 10 MiB document that the turns
    // above left in the store, so it must run before the 1 KiB write.
    const Figures read_large = time_alone([&] { check(storage::read_app_store()); });
    const Figures write_small = time_alone([&] { check(storage::write_app_store(small)); });
    // Only floor.json needs removing, as each rename has already taken floor.tmp away. The store
    // keeps the last small document written.
    std::filesystem::remove(*folder / "floor.json");

    // The key source is inferred from the file's presence, and looked up after the writes so that
    // a key file created during the warm-up is counted too.
    const bool key_file = std::filesystem::exists(*folder / "data-protection.key");
    std::printf("key source: %s; folder %s; median of %d runs (min..max), ms\n",
                key_file ? "key file" : "Secret Service", folder->c_str(), repetitions);
    std::printf("  floor: write+fsync+rename 10 MiB plain  %8.2f  (%.2f..%.2f)\n", floor.median, floor.low, floor.high);
    std::printf("  write_app_store 10 MiB                  %8.2f  (%.2f..%.2f)\n", write_large.median, write_large.low,
                write_large.high);
    // This is a ratio of two medians, not a median of per-round ratios: 30 ms over a floor of 20
    // ms prints 1.50.
    std::printf("  ratio write_app_store / floor           %8.2f\n", write_large.median / floor.median);
    std::printf("  read_app_store 10 MiB                   %8.2f  (%.2f..%.2f)\n", read_large.median, read_large.low,
                read_large.high);
    std::printf("  write_app_store 1 KiB (key lookup cost) %8.2f  (%.2f..%.2f)\n", write_small.median, write_small.low,
                write_small.high);
    // The same figures as bench/all gathers them, one BENCH line each.
    const std::string source = key_file ? "key file" : "Secret Service";
    // Building the line through Json leaves the quoting and escaping to the library, and dump()
    // without an indent keeps each record on one line.
    const auto bench = [&](const std::string& figure, const std::string& value, const std::string& goal) {
        std::printf("BENCH %s\n",
                    Json{{"figure", "store write, " + source + ": " + figure}, {"value", value}, {"goal", goal}}
                        .dump()
                        .c_str());
    };
    const auto ms = [](const Figures& figures) {
        char text[96];
        std::snprintf(text, sizeof text, "%.2f ms (%.2f..%.2f)", figures.median, figures.low, figures.high);
        return std::string(text);
    };
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.2f", write_large.median / floor.median);
    bench("write+fsync+rename of 10 MiB plain (floor)", ms(floor), "");
    bench("write_app_store 10 MiB", ms(write_large), "");
    bench("write_app_store 10 MiB / floor", ratio, "");
    bench("read_app_store 10 MiB", ms(read_large), "");
    bench("write_app_store 1 KiB", ms(write_small), "");
    return 0;
}
