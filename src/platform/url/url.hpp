// URLs as the WHATWG URL standard defines them: the record, its parser and its serialisations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/url/host.hpp"

namespace korvanel::url {

class Url {
public:
    // The serialisations of the URL API: href is the whole URL, the others its components.
    std::string href() const;
    std::string protocol() const { return m_scheme + ":"; }
    const std::string& username() const { return m_username; }
    const std::string& password() const { return m_password; }
    std::string host() const;
    std::string hostname() const;
    std::string port() const;
    std::string pathname() const;
    std::string search() const;
    std::string hash() const;
    // The serialised origin: "scheme://host[:port]" for tuple origins, "null" for opaque ones.
    std::string origin() const;

    // The record itself.
    const std::string& scheme() const { return m_scheme; }
    const std::optional<Host>& host_record() const { return m_host; }
    std::optional<std::uint16_t> port_number() const { return m_port; }
    bool is_special() const;
    bool has_opaque_path() const { return std::holds_alternative<std::string>(m_path); }
    const std::optional<std::string>& query() const { return m_query; }
    const std::optional<std::string>& fragment() const { return m_fragment; }

private:
    friend class Parser;

    bool includes_credentials() const { return !m_username.empty() || !m_password.empty(); }
    std::vector<std::string>& path_segments() { return std::get<std::vector<std::string>>(m_path); }
    void shorten_path();

    std::string m_scheme;
    std::string m_username;
    std::string m_password;
    std::optional<Host> m_host;
    std::optional<std::uint16_t> m_port;
    // An opaque path (a text) or a list of path segments.
    std::variant<std::string, std::vector<std::string>> m_path = std::vector<std::string>{};
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

// The basic URL parser with an optional base URL; nullopt is failure. The input is UTF-8.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// The default port of a special scheme; nullopt for "file" and for schemes that are not special.
std::optional<std::uint16_t> default_port(std::string_view scheme);

bool is_special_scheme(std::string_view scheme);

}  // namespace korvanel::url
