// The sealed-file reader: arbitrary bytes never open, a sealed copy opens to exactly its plain
// bytes, and any changed or cut sealed copy is refused.
#include <algorithm>
#include <optional>

#include "driver.hpp"
#include "platform/protect/sealed_format.hpp"

namespace {

using korvanel::fuzz::check;
namespace protect = korvanel::protect;

// The key is built once and never varies, so a failing input fails again. Its bytes run 1, 8, 15
// and so on, cut to eight bits.
const protect::SecretKey& fuzz_key() {
    static const protect::SecretKey key = [] {
        std::array<std::uint8_t, protect::SecretKey::size> bytes{};
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
        return protect::SecretKey::from_bytes(bytes);
    }();
    return key;
}

}  // namespace

void fuzz_one(std::span<const std::uint8_t> bytes) {
    const auto& key = fuzz_key();
    const auto opened = protect::open_sealed(key, bytes);
    if (opened) {
        // Only a forged tag could get here.
        check(protect::looks_sealed(bytes) && opened->size() + protect::sealed_header_size == bytes.size(),
              "arbitrary bytes opened");
    }

    // The same input now serves as plain bytes, the empty input included.
    const auto sealed = protect::seal(key, bytes);
    check(sealed.has_value(), "sealing failed");
    check(protect::looks_sealed(*sealed), "a sealed copy does not look sealed");
    check(sealed->size() == bytes.size() + protect::sealed_header_size, "a sealed copy has the wrong size");
    const auto back = protect::open_sealed(key, *sealed);
    check(back.has_value() && std::ranges::equal(*back, bytes), "a sealed copy did not open to its plain bytes");

    // The remainder keeps the position inside the sealed copy, so it is a valid index for the
    // change and a cut there always loses at least one byte.
    const std::size_t at = bytes.empty() ? 0 : (bytes[0] * 131u + bytes.size()) % sealed->size();
    auto changed = *sealed;
    // Setting the lowest bit keeps the mask from being zero, so the byte really changes: a last
    // byte of 0x40 gives the mask 0x41.
    changed[at] ^= static_cast<std::uint8_t>(bytes.empty() ? 1 : (bytes.back() | 1));
    check(!protect::open_sealed(key, changed), "a changed sealed copy opened");
    const std::span<const std::uint8_t> cut(sealed->data(), at);
    check(!protect::open_sealed(key, cut), "a cut sealed copy opened");
}
