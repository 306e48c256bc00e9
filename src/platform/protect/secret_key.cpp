// Generation, moving and wiping of data keys.
#include "platform/protect/secret_key.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>

namespace korvanel::protect {

// Creates, moves, compares and wipes the 32 bytes of a key. Both moves copy the array and then
// cleanse the source, so a key lives on in the target alone. Wiping goes through OPENSSL_cleanse
// because a compiler may drop a plain memset on memory that is about to die.
Result<SecretKey> SecretKey::generate() {
    SecretKey key;
    if (RAND_bytes(key.m_bytes.data(), static_cast<int>(key.m_bytes.size())) != 1) {
        return fail("the random source failed");
    }
    return key;
}

SecretKey SecretKey::from_bytes(std::span<const std::uint8_t, size> bytes) {
    SecretKey key;
    std::copy(bytes.begin(), bytes.end(), key.m_bytes.begin());
    return key;
}

SecretKey::SecretKey(SecretKey&& other) noexcept : m_bytes(other.m_bytes) {
    OPENSSL_cleanse(other.m_bytes.data(), other.m_bytes.size());
}

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
    // A self-move would otherwise wipe the only copy of the key.
    if (this != &other) {
        m_bytes = other.m_bytes;
        OPENSSL_cleanse(other.m_bytes.data(), other.m_bytes.size());
    }
    return *this;
}

SecretKey::~SecretKey() { OPENSSL_cleanse(m_bytes.data(), m_bytes.size()); }

bool SecretKey::same_as(const SecretKey& other) const {
    return CRYPTO_memcmp(m_bytes.data(), other.m_bytes.data(), size) == 0;
}

WipedKeyBytes::~WipedKeyBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

}  // namespace korvanel::protect
