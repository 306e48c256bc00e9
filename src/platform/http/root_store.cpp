// Parsing a PEM set of roots into one OpenSSL certificate store that clients share.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include "platform/http/roots.hpp"

namespace korvanel::http {

namespace {

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

std::shared_ptr<const RootStore> parsed_or_null(std::string_view pem) {
    auto store = RootStore::from_pem(pem);
    return store ? *store : nullptr;
}

}  // namespace

Result<std::shared_ptr<const RootStore>> RootStore::from_pem(std::string_view pem) {
    const std::unique_ptr<BIO, BioDeleter> input(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!input) return fail("out of memory");
    std::vector<std::unique_ptr<X509, CertificateDeleter>> parsed;
    while (X509* certificate = PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr))
        parsed.emplace_back(certificate);
    ERR_clear_error();  // the end of the input reads as "no start line"
    if (parsed.empty()) return fail("no root certificate in the given set");
    std::vector<void*> certificates;
    for (auto& certificate : parsed) certificates.push_back(certificate.release());
    return std::shared_ptr<const RootStore>(new RootStore(std::string(pem), std::move(certificates)));
}

std::shared_ptr<const RootStore> RootStore::program() {
    static const std::shared_ptr<const RootStore> roots = parsed_or_null(program_roots());
    return roots;
}

std::shared_ptr<const RootStore> RootStore::release() {
    static const std::shared_ptr<const RootStore> roots = parsed_or_null(release_roots());
    return roots;
}

void RootStore::add_to(void* x509_store) const {
    auto* store = static_cast<X509_STORE*>(x509_store);
    for (void* certificate : m_certificates) {
        // Adding takes a reference; a root that is already there is no failure.
        if (X509_STORE_add_cert(store, static_cast<X509*>(certificate)) != 1) ERR_clear_error();
    }
}

RootStore::~RootStore() {
    for (void* certificate : m_certificates) X509_free(static_cast<X509*>(certificate));
}

}  // namespace korvanel::http
