// The protector that seals with the user's data key, choosing between the Secret Service and the key file.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/protect/key_source.hpp"
#include "platform/protect/protect.hpp"

namespace korvanel::protect {

// Sealing takes the first key found: the Secret Service's, else the key file's; when neither holds
// one a key is made, in the Secret Service when it runs, else in the key file. Wherever the Secret
// Service cannot hand out or keep a key without asking the user (locked, no default keyring, errors,
// no answer) the key file serves instead, so a save never fails because of the keyring's state.
// Opening tries every key that can be found, so a file sealed under either key opens again once that
// key can be read, and never makes a key.
// Keys found are kept for the protector's life: build one per process, not one per call. Not for use
// from two threads at once.
class SealingProtector final : public DataProtector {
public:
    SealingProtector(std::unique_ptr<KeySource> service, std::unique_ptr<KeySource> file);

    Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override;
    Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> sealed) override;
    bool is_protected(std::span<const std::uint8_t> bytes) const override;

private:
    struct Source {
        std::unique_ptr<KeySource> place;
        std::optional<SecretKey> key;  // once found, never looked up again
        // Why it could not answer when a file was opened; later openings do not ask it again.
        std::string unanswered;
    };

    Result<const SecretKey*> sealing_key();
    // The source's key, looked up when not known yet; nothing when it holds none or cannot tell (the
    // reason then goes to `why`).
    const SecretKey* known_key(Source& source, std::string& why);

    Source m_service;
    Source m_file;
    const SecretKey* m_sealing = nullptr;
};

}  // namespace korvanel::protect
