// The protected file format: AES-256-GCM under the user's data key, behind a small versioned header.
//
//   offset  size  field
//   0       5     magic "\xFF" "KVDP" (the 0xFF byte keeps a sealed file from ever reading as UTF-8 text)
//   5       1     format version, 1
//   6       12    nonce, fresh from the random source for every seal
//   18      16    GCM tag over the ciphertext, with bytes 0..5 as additional data
//   34      n     ciphertext, as long as the plain bytes
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/result.hpp"
#include "platform/protect/secret_key.hpp"

namespace korvanel::protect {

inline constexpr std::array<std::uint8_t, 5> sealed_magic = {0xFF, 'K', 'V', 'D', 'P'};
inline constexpr std::uint8_t sealed_version = 1;
inline constexpr std::size_t sealed_nonce_size = 12;
inline constexpr std::size_t sealed_tag_size = 16;
inline constexpr std::size_t sealed_header_size = sealed_magic.size() + 1 + sealed_nonce_size + sealed_tag_size;

// Whether the bytes carry our header at all (of any version); says nothing about the key.
bool looks_sealed(std::span<const std::uint8_t> bytes);

Result<std::vector<std::uint8_t>> seal(const SecretKey& key, std::span<const std::uint8_t> plain);

// Fails when the header is not ours, the version is unknown, or the key or the bytes are wrong.
Result<std::vector<std::uint8_t>> open_sealed(const SecretKey& key, std::span<const std::uint8_t> sealed);

}  // namespace korvanel::protect
