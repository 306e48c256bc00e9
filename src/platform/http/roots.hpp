// The root certificates that the HTTPS client trusts, built into the program at build time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.hpp"

namespace korvanel::http {

// The public roots of the Mozilla programme as Debian shipped them when the program was built (PEM).
std::string_view release_roots();

// What the program's own clients trust: the release roots, plus the test authority of a test build.
// Nothing at run time (environment, system store) adds to or replaces this set.
std::string_view program_roots();

// A set of roots parsed once and then shared, read only, by every client that trusts it: parsing the
// whole Mozilla set costs tens of milliseconds, too much to repeat for every request. Each
// connection gets a certificate store of its own that holds these parsed certificates.
class RootStore {
public:
    static Result<std::shared_ptr<const RootStore>> from_pem(std::string_view pem);

    // program_roots() and release_roots(), each parsed on first use; null if they cannot be read.
    static std::shared_ptr<const RootStore> program();
    static std::shared_ptr<const RootStore> release();

    RootStore(const RootStore&) = delete;
    RootStore& operator=(const RootStore&) = delete;
    ~RootStore();

    const std::string& pem() const { return m_pem; }

    // Adds every root to `x509_store` (an X509_STORE*: OpenSSL's types stay out of this header).
    void add_to(void* x509_store) const;

private:
    RootStore(std::string pem, std::vector<void*> certificates)
        : m_pem(std::move(pem)), m_certificates(std::move(certificates)) {}
    std::string m_pem;
    std::vector<void*> m_certificates;  // X509*, owned
};

}  // namespace korvanel::http
