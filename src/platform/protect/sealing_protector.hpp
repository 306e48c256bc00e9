// The protector that seals with the user's data key, choosing between the Secret Service and the key file.
#pragma once

#include <memory>

#include "platform/protect/key_source.hpp"
#include "platform/protect/protect.hpp"

namespace korvanel::protect {

// Sealing takes the first key found: the Secret Service's, else the key file's; only when neither
// holds one is a key made, in the Secret Service when it runs, else in the key file. A source that
// fails stops the seal: making a new key then would orphan what the old key sealed.
// Opening tries every key that can be found, so a file sealed in a session without the Secret
// Service still opens once it runs again, and never makes a key.
class SealingProtector final : public DataProtector {
public:
    SealingProtector(std::unique_ptr<KeySource> service, std::unique_ptr<KeySource> file);

    Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override;
    Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> sealed) override;

private:
    Result<SecretKey> key_for_sealing();

    std::unique_ptr<KeySource> m_service;
    std::unique_ptr<KeySource> m_file;
};

}  // namespace korvanel::protect
