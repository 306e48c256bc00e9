// A key source for tests whose answers and failures are set by the test, and which counts its calls.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "platform/protect/key_source.hpp"

namespace korvanel::protect::testing {

// Holds the scripted answers and call counts of a fake key source that keeps its key in memory.
// The test and the source share one state object, so a test can change answers or read counts
// after handing the source over. A set error text wins over a stored key, and two sources built on
// one state see the same key.
struct FakeKeyState {
    bool runs = true;
    std::string available_error;  // a non-empty text makes the call fail with it
    std::string find_error;
    std::string store_error;
    std::optional<std::array<std::uint8_t, SecretKey::size>> key;
    int finds = 0;
    int stores = 0;
};

inline std::array<std::uint8_t, SecretKey::size> key_bytes(std::uint8_t fill) {
    std::array<std::uint8_t, SecretKey::size> bytes{};
    bytes.fill(fill);
    return bytes;
}

class FakeKeySource final : public KeySource {
public:
    explicit FakeKeySource(std::shared_ptr<FakeKeyState> state) : m_state(std::move(state)) {}

    Result<bool> available() override {
        if (!m_state->available_error.empty()) return fail(m_state->available_error);
        return m_state->runs;
    }

    Result<std::optional<SecretKey>> find() override {
        // Counted before the error check, so failed look-ups show up in the total too.
        ++m_state->finds;
        if (!m_state->find_error.empty()) return fail(m_state->find_error);
        if (!m_state->key) return std::optional<SecretKey>{};
        return std::optional<SecretKey>(SecretKey::from_bytes(*m_state->key));
    }

    Result<SecretKey> store(SecretKey fresh) override {
        ++m_state->stores;
        // A refused store leaves the earlier key, or its absence, as it was.
        if (!m_state->store_error.empty()) return fail(m_state->store_error);
        std::array<std::uint8_t, SecretKey::size> bytes{};
        // The bytes are copied out first because returning the parameter moves from it.
        std::copy(fresh.bytes().begin(), fresh.bytes().end(), bytes.begin());
        m_state->key = bytes;
        return fresh;
    }

private:
    std::shared_ptr<FakeKeyState> m_state;
};

}  // namespace korvanel::protect::testing
