// A place that keeps the user's data key: the Secret Service, or a key file.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/base/result.hpp"
#include "platform/protect/secret_key.hpp"

namespace korvanel::protect {

class KeySource {
public:
    virtual ~KeySource() = default;

    // Whether the source can be used here at all. A key file always can; the Secret Service only when
    // it runs on the session bus. A failure means the source exists but cannot tell.
    virtual Result<bool> available() = 0;

    // The stored key, nothing when none is stored yet, or a failure when the source cannot answer.
    virtual Result<std::optional<SecretKey>> find() = 0;

    // Stores `fresh` unless another writer stored a key first, and returns the key that is now stored.
    virtual Result<SecretKey> store(SecretKey fresh) = 0;
};

// The key file at `path`: 32 raw bytes, mode 0600, published whole through a hard link so that no
// reader ever sees a partial key and two first writers end up with the same key.
std::unique_ptr<KeySource> make_key_file_source(std::filesystem::path path);

// The user's Secret Service on the session bus, through libsecret, never prompting.
std::unique_ptr<KeySource> make_secret_service_source();

}  // namespace korvanel::protect
