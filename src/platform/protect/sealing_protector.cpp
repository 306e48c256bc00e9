// Key choice for sealing and opening, and the factory of the real protector.
#include "platform/protect/sealing_protector.hpp"

#include "platform/protect/sealed_format.hpp"

namespace korvanel::protect {

SealingProtector::SealingProtector(std::unique_ptr<KeySource> service, std::unique_ptr<KeySource> file)
    : m_service(std::move(service)), m_file(std::move(file)) {}

Result<SecretKey> SealingProtector::key_for_sealing() {
    auto service_runs = m_service->available();
    if (!service_runs) return fail(service_runs.error());
    if (*service_runs) {
        auto found = m_service->find();
        if (!found) return fail(found.error());
        if (*found) return std::move(**found);
    }
    // A key file made while no Secret Service ran stays in use, so that its files keep opening.
    auto in_file = m_file->find();
    if (!in_file) return fail(in_file.error());
    if (*in_file) return std::move(**in_file);

    auto fresh = SecretKey::generate();
    if (!fresh) return fail(fresh.error());
    KeySource& home = *service_runs ? *m_service : *m_file;
    return home.store(std::move(*fresh));
}

Result<std::vector<std::uint8_t>> SealingProtector::protect(std::span<const std::uint8_t> plain) {
    auto key = key_for_sealing();
    if (!key) return fail(key.error());
    return seal(*key, plain);
}

Result<std::vector<std::uint8_t>> SealingProtector::unprotect(std::span<const std::uint8_t> sealed) {
    // Bytes that are not ours need no key, so reading a plain file never touches the Secret Service.
    if (!looks_sealed(sealed)) return fail("not a protected document");

    std::string first_error;
    auto try_source = [&](KeySource& source) -> std::optional<std::vector<std::uint8_t>> {
        auto runs = source.available();
        if (!runs || !*runs) {
            if (!runs && first_error.empty()) first_error = runs.error();
            return std::nullopt;
        }
        auto found = source.find();
        if (!found || !*found) {
            if (!found && first_error.empty()) first_error = found.error();
            return std::nullopt;
        }
        auto plain = open_sealed(**found, sealed);
        if (!plain) {
            if (first_error.empty()) first_error = plain.error();
            return std::nullopt;
        }
        return std::move(*plain);
    };
    if (auto plain = try_source(*m_service)) return std::move(*plain);
    if (auto plain = try_source(*m_file)) return std::move(*plain);
    return fail(first_error.empty() ? "no data key is stored" : first_error);
}

std::unique_ptr<DataProtector> make_data_protector(const std::filesystem::path& key_folder) {
    return std::make_unique<SealingProtector>(make_secret_service_source(),
                                              make_key_file_source(key_folder / "data-protection.key"));
}

}  // namespace korvanel::protect
