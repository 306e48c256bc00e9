// Key choice for sealing and opening, and the factory of the real protector.
#include "platform/protect/sealing_protector.hpp"

#include "platform/protect/sealed_format.hpp"

namespace korvanel::protect {

SealingProtector::SealingProtector(std::unique_ptr<KeySource> service, std::unique_ptr<KeySource> file)
    : m_service{std::move(service), std::nullopt}, m_file{std::move(file), std::nullopt} {}

const SecretKey* SealingProtector::known_key(Source& source, std::string& why) {
    if (source.key) return &*source.key;
    auto runs = source.place->available();
    if (!runs) {
        if (why.empty()) why = runs.error();
        return nullptr;
    }
    if (!*runs) return nullptr;
    auto found = source.place->find();
    if (!found) {
        if (why.empty()) why = found.error();
        return nullptr;
    }
    if (!*found) return nullptr;
    source.key = std::move(**found);
    return &*source.key;
}

Result<const SecretKey*> SealingProtector::sealing_key() {
    if (m_sealing != nullptr) return m_sealing;
    std::string why;
    // A key the Secret Service holds but cannot hand out now (locked) stays where it is: what it
    // sealed opens again once the keyring does, and until then the key file seals.
    if (const SecretKey* key = known_key(m_service, why)) return m_sealing = key;
    const bool service_could_not_tell = !why.empty();
    // A key file made while the Secret Service was away stays in use, so that its files keep opening.
    if (const SecretKey* key = known_key(m_file, why)) return m_sealing = key;
    if (!why.empty() && !service_could_not_tell) return fail(why);  // the key file itself is unusable

    if (!service_could_not_tell && m_service.place->available().value_or(false)) {
        auto fresh = SecretKey::generate();
        if (!fresh) return fail(fresh.error());
        if (auto stored = m_service.place->store(std::move(*fresh))) {
            m_service.key = std::move(*stored);
            return m_sealing = &*m_service.key;
        }
        // No default keyring, a locked one, an error: the key file takes the key.
    }
    auto fresh = SecretKey::generate();
    if (!fresh) return fail(fresh.error());
    auto stored = m_file.place->store(std::move(*fresh));
    if (!stored) return fail(stored.error());
    m_file.key = std::move(*stored);
    return m_sealing = &*m_file.key;
}

Result<std::vector<std::uint8_t>> SealingProtector::protect(std::span<const std::uint8_t> plain) {
    auto key = sealing_key();
    if (!key) return fail(key.error());
    return seal(**key, plain);
}

Result<std::vector<std::uint8_t>> SealingProtector::unprotect(std::span<const std::uint8_t> sealed) {
    // Bytes that are not ours need no key, so reading a plain file never touches the Secret Service.
    if (!looks_sealed(sealed)) return fail("not a protected document");

    // Openings all come at start (the store and the copies kept aside beside it): a source that could not answer
    // one, say a Secret Service that hangs, is not asked again, or each file would wait for its time limit.
    std::string first_error;
    for (Source* source : {&m_service, &m_file}) {
        if (!source->key && !source->unanswered.empty()) {
            if (first_error.empty()) first_error = source->unanswered;
            continue;
        }
        std::string why;
        const SecretKey* key = known_key(*source, why);
        if (!why.empty()) {
            source->unanswered = why;
            if (first_error.empty()) first_error = why;
        }
        if (key == nullptr) continue;
        auto plain = open_sealed(*key, sealed);
        if (plain) return std::move(*plain);
        if (first_error.empty()) first_error = plain.error();
    }
    return fail(first_error.empty() ? "no data key is stored" : first_error);
}

bool SealingProtector::is_protected(std::span<const std::uint8_t> bytes) const { return looks_sealed(bytes); }

std::unique_ptr<DataProtector> make_data_protector(const std::filesystem::path& key_folder) {
    return std::make_unique<SealingProtector>(make_secret_service_source(),
                                              make_key_file_source(key_folder / "data-protection.key"));
}

}  // namespace korvanel::protect
