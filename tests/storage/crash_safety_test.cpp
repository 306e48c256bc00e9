// A writer killed at random moments never leaves a store that is empty, partial or mixed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

#include "platform/protect/fake_key_source.hpp"
#include "platform/protect/sealing_protector.hpp"
#include "storage/app_store.hpp"
#include "storage/storage_fixtures.hpp"

namespace korvanel::storage {
namespace {

using protect::testing::FakeKeySource;
using protect::testing::FakeKeyState;

// A SplitMix64 step: unsigned sums and products wrap modulo 2^64, so equal input gives equal
// output in any process while neighbouring numbers give unrelated-looking values.
std::uint64_t mix(std::uint64_t value) {
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

// Document number n: its size (a few bytes to 2 MiB) and filler follow from n and the seed alone, so
// the reader can rebuild exactly what the writer wrote.
std::string document(std::uint64_t seed, std::uint64_t n) {
    // The inner mix keeps seed and number from being interchangeable: with a bare seed ^ n, seed 1
    // with number 2 would give the same filler and size as seed 2 with number 1.
    const std::uint64_t h = mix(seed ^ mix(n));
    std::size_t size = 0;
    // The low two bits choose the size class and the same h then gives the size: h = 4100 takes
    // case 0 and 4100 % 1024 = 4 letters, h = 4101 takes case 1 and 4101 letters.
    switch (h % 4) {
        case 0: size = h % 1024; break;
        case 1:
        case 2: size = h % (64 * 1024); break;
        default: size = h % (2 * 1024 * 1024); break;
    }
    std::string text = "{\"n\":" + std::to_string(n) + ",\"pad\":\"";
    const char letter = static_cast<char>('a' + h % 26);
    text.append(size, letter);
    text += "\"}";
    return text;
}

std::optional<std::uint64_t> number_of(const std::string& text) {
    if (!text.starts_with("{\"n\":")) return std::nullopt;
    // The prefix is five characters long and strtoull stops at the comma, so {"n":17,"pad":"aa"}
    // gives 17. Without digits it gives 0, which the full comparison in the test then has to
    // catch.
    return std::strtoull(text.c_str() + 5, nullptr, 10);
}

protect::SealingProtector fixed_key_protector() {
    auto service = std::make_shared<FakeKeyState>();
    service->runs = false;
    auto file = std::make_shared<FakeKeyState>();
    file->key = protect::testing::key_bytes(0x5A);
    return protect::SealingProtector(std::make_unique<FakeKeySource>(service), std::make_unique<FakeKeySource>(file));
}

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    // A variable that is set but holds no number gives 0, not the fallback.
    return value != nullptr ? std::strtoull(value, nullptr, 10) : fallback;
}

TEST(CrashSafety, AKilledWriterLeavesExactlyOneWholeDocument) {
    // The seed repeats the documents and the delays, but not the exact step a kill lands on, which
    // depends on scheduling.
    const std::uint64_t seed = env_number("KORVANEL_CRASH_SEED", std::random_device{}());
    const std::uint64_t rounds = env_number("KORVANEL_CRASH_ROUNDS", 40);
    std::cout << "crash test seed: " << seed << " (set KORVANEL_CRASH_SEED to repeat), rounds: " << rounds << "\n";
    RecordProperty("seed", std::to_string(seed));

    testing::TempFolder folder;
    auto protector = fixed_key_protector();
    ASSERT_TRUE(write_app_store(folder.path(), protector, document(seed, 0)));

    std::mt19937_64 random(seed);
    constexpr std::uint64_t per_round = 1'000'000;
    std::uint64_t last_seen = 0;
    int left_temporary = 0;
    for (std::uint64_t round = 1; round <= rounds; ++round) {
        const std::uint64_t first = round * per_round;
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            for (std::uint64_t n = first; n < first + per_round; ++n) {
                // _exit skips destructors: if the child returned normally, it would remove the
                // folder that the parent still has to check.
                if (!write_app_store(folder.path(), protector, document(seed, n))) ::_exit(2);
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40'000));
        ::kill(writer, SIGKILL);
        int status = 0;
        // Once waitpid returns, the writer is gone, so nothing changes the store during the checks
        // below.
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself with status " << status;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            if (entry.path().extension() == ".tmp") ++left_temporary;
        }

        auto reply = read_app_store(folder.path(), protector);
        ASSERT_TRUE(reply) << "round " << round << ": " << reply.error();
        ASSERT_TRUE(reply->is_string()) << "round " << round << ": " << reply->dump();
        const std::string& text = reply->get_ref<const std::string&>();
        const auto n = number_of(text);
        ASSERT_TRUE(n) << "round " << round << ": the store holds " << text.substr(0, 60);
        // Rounds use separate number ranges. In round 3 the store may hold 3000000 to 3999999, or
        // still the last document seen if the kill came before the first replacement.
        ASSERT_TRUE(*n == last_seen || (*n >= first && *n < first + per_round))
            << "round " << round << ": document " << *n << " was not written since the last check";
        ASSERT_EQ(text, document(seed, *n)) << "round " << round << ": document " << *n << " differs";
        last_seen = *n;
    }
    // Unnamed temporary files vanish with the process; only a kill between naming and renaming leaves one.
    std::cout << "temporary files left by killed writers: " << left_temporary << " in " << rounds << " rounds\n";
}

}  // namespace
}  // namespace korvanel::storage
