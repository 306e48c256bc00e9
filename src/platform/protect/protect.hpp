// Data protection of the current user: what stands in for the system's protect and unprotect calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "platform/base/result.hpp"

namespace korvanel::protect {

// Seals bytes so that only the same user can open them again. Implementations never prompt.
class DataProtector {
public:
    virtual ~DataProtector() = default;

    virtual Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) = 0;
    virtual Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> sealed) = 0;

    // Whether the bytes carry this protector's seal at all, whatever key sealed them: a sealed file that
    // does not open now may open once its key can be read again, while other bytes never will.
    virtual bool is_protected(std::span<const std::uint8_t> bytes) const = 0;
};

// The protector of this user: its key lives in the Secret Service, or, when none runs on the session
// bus or cannot give it without asking the user, in a key file of mode 0600 inside `key_folder`.
// Nothing is looked up until the first call; keys found are kept, so build one for the process's life
// and use it from one thread at a time. Its calls may wait on the session bus: keep them off the UI thread.
std::unique_ptr<DataProtector> make_data_protector(const std::filesystem::path& key_folder);

// Registers, on the calling thread, the GLib types a protector's first calls would register. Call it on the
// UI thread before a protector is used on another one: GLib can deadlock when one thread registers a type
// with its interfaces while another initialises a class that needs that type (seen at start-up between the
// first key look-up and the web view's own first sockets).
void register_protector_types();

}  // namespace korvanel::protect
