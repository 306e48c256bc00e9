// The shared entry of every fuzz harness. A harness defines fuzz_one(bytes), which checks the
// properties of one input and aborts on a mismatch.
//
//   harness <file-or-folder>...   replays those inputs (every file of a folder), as CI does
//   harness                       reads one input from standard input, as afl-fuzz gives it
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

void fuzz_one(std::span<const std::uint8_t> bytes);

namespace korvanel::fuzz {

// A failed property: says which, then aborts so that the fuzzer records the input as a crash.
[[noreturn]] inline void mismatch(const std::string& what) {
    std::cerr << "fuzz property failed: " << what << "\n";
    std::abort();
}

inline void check(bool holds, const char* what) {
    if (!holds) mismatch(what);
}

inline std::string_view text_of(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline int replay(int argc, char** argv) {
    std::size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
        } else if (std::filesystem::exists(path)) {
            files.push_back(path);
        } else {
            std::cerr << path << ": no such file or folder\n";
            return 2;
        }
        for (const auto& file : files) {
            const auto bytes = read_file(file);
            fuzz_one(bytes);
            ++count;
        }
    }
    std::cout << "replayed " << count << " inputs\n";
    return count == 0 ? 1 : 0;
}

}  // namespace korvanel::fuzz

int main(int argc, char** argv) {
    if (argc > 1) return korvanel::fuzz::replay(argc, argv);
    // afl-fuzz gives one input on standard input per run.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    fuzz_one(bytes);
    return 0;
}
