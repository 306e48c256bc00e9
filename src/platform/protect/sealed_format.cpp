// AES-256-GCM sealing and opening with OpenSSL's EVP interface.
#include "platform/protect/sealed_format.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace korvanel::protect {

namespace {

// Ties the context to its scope, so every early return in seal and open_sealed frees it;
// EVP_CIPHER_CTX_free also wipes the key schedule held inside.
struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// Each offset builds on the one before, giving 5, 6 and 18. seal and open_sealed share them, so a
// changed size moves both sides together, but files written earlier then no longer open.
constexpr std::size_t version_offset = sealed_magic.size();
constexpr std::size_t nonce_offset = version_offset + 1;
constexpr std::size_t tag_offset = nonce_offset + sealed_nonce_size;
constexpr std::size_t associated_size = nonce_offset;  // magic and version

// EVP takes int lengths; larger inputs go through in slices.
constexpr std::size_t slice_size = std::size_t{1} << 30;

// Runs EVP_EncryptUpdate or EVP_DecryptUpdate over all of `in`, writing the same number of bytes to `out`.
template <class Update>
bool run_slices(EVP_CIPHER_CTX* context, Update update, const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
    // Empty input makes no EVP call and counts as success, so sealing nothing yields just the 34
    // header bytes.
    while (length > 0) {
        // The cap keeps the cast to int below in range: 2.5 GiB goes through as 1 GiB, 1 GiB and
        // 0.5 GiB.
        const std::size_t slice = std::min(length, slice_size);
        int written = 0;
        if (update(context, out, &written, in, static_cast<int>(slice)) != 1) return false;
        if (static_cast<std::size_t>(written) != slice) return false;  // GCM is a stream mode
        in += slice;
        out += slice;
        length -= slice;
    }
    return true;
}

}  // namespace

// The size test comes first so that the comparison cannot read past short input. Exactly 34 bytes
// pass, being a sealed empty text.
bool looks_sealed(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= sealed_header_size && std::equal(sealed_magic.begin(), sealed_magic.end(), bytes.begin());
}

Result<std::vector<std::uint8_t>> seal(const SecretKey& key, std::span<const std::uint8_t> plain) {
    std::vector<std::uint8_t> out(sealed_header_size + plain.size());
    std::copy(sealed_magic.begin(), sealed_magic.end(), out.begin());
    out[version_offset] = sealed_version;
    // A nonce repeated under one key breaks GCM's secrecy and its authentication, so a failed
    // random source ends the call before anything is encrypted.
    if (RAND_bytes(out.data() + nonce_offset, static_cast<int>(sealed_nonce_size)) != 1) {
        return fail("the random source failed");
    }

    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) return fail("could not allocate a cipher context");
    int written = 0;
    // The order matters: cipher, nonce length, then key and nonce, which are read from the header
    // just filled. The update with a null output feeds magic and version as additional data and
    // must precede the text. The tag exists only after the final call, which adds no bytes in GCM,
    // and is then written back into its gap before the ciphertext.
    const bool ok =
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(sealed_nonce_size), nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.bytes().data(), out.data() + nonce_offset) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &written, out.data(), static_cast<int>(associated_size)) == 1 &&
        run_slices(context.get(), EVP_EncryptUpdate, plain.data(), plain.size(), out.data() + sealed_header_size) &&
        EVP_EncryptFinal_ex(context.get(), out.data() + sealed_header_size + plain.size(), &written) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(sealed_tag_size),
                            out.data() + tag_offset) == 1;
    if (!ok) return fail("encryption failed");
    return out;
}

Result<std::vector<std::uint8_t>> open_sealed(const SecretKey& key, std::span<const std::uint8_t> sealed) {
    if (!looks_sealed(sealed)) return fail("not a protected document");
    if (sealed[version_offset] != sealed_version) return fail("unknown protected document version");

    // Cannot wrap below zero, because looks_sealed has already required a full header.
    const std::size_t length = sealed.size() - sealed_header_size;
    std::vector<std::uint8_t> plain(length);
    // The tag is handed over through a non-const pointer by EVP's interface; give it a copy.
    std::array<std::uint8_t, sealed_tag_size> tag{};
    std::copy_n(sealed.begin() + tag_offset, sealed_tag_size, tag.begin());

    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) return fail("could not allocate a cipher context");
    int written = 0;
    // Mirrors the order in seal, except that the expected tag is set before the final call, which
    // compares it. Until that call succeeds, the bytes in `plain` are unverified.
    const bool ok =
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(sealed_nonce_size), nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.bytes().data(), sealed.data() + nonce_offset) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &written, sealed.data(), static_cast<int>(associated_size)) == 1 &&
        run_slices(context.get(), EVP_DecryptUpdate, sealed.data() + sealed_header_size, length, plain.data()) &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(sealed_tag_size), tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), plain.data() + length, &written) == 1;
    // A wrong key, altered bytes and a failing EVP call all end here with the same text, so
    // callers cannot tell them apart.
    if (!ok) {
        // Nothing of an unauthenticated decryption may leave this function.
        OPENSSL_cleanse(plain.data(), plain.size());
        return fail("the protected document does not open with this key");
    }
    return plain;
}

}  // namespace korvanel::protect
