// A 256-bit data key that wipes itself when dropped and never prints.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/base/result.hpp"

namespace korvanel::protect {

class SecretKey {
public:
    static constexpr std::size_t size = 32;

    // A fresh key from the system's random source.
    static Result<SecretKey> generate();
    static SecretKey from_bytes(std::span<const std::uint8_t, size> bytes);

    SecretKey(SecretKey&& other) noexcept;
    SecretKey& operator=(SecretKey&& other) noexcept;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    ~SecretKey();

    std::span<const std::uint8_t, size> bytes() const { return m_bytes; }

    // Constant-time comparison, so that tests and callers never branch on key bytes.
    bool same_as(const SecretKey& other) const;

private:
    SecretKey() = default;

    std::array<std::uint8_t, size> m_bytes{};
};

// Key bytes on their way into or out of a SecretKey, wiped when dropped.
struct WipedKeyBytes {
    WipedKeyBytes() = default;
    WipedKeyBytes(const WipedKeyBytes&) = delete;
    WipedKeyBytes& operator=(const WipedKeyBytes&) = delete;
    ~WipedKeyBytes();

    std::array<std::uint8_t, SecretKey::size> bytes{};
};

}  // namespace korvanel::protect
