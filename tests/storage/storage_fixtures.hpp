// Small fixtures of the storage tests: a temporary folder, raw file helpers, a stand-in protector and an
// environment override.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "platform/protect/protect.hpp"

namespace korvanel::storage::testing {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-storage-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline void put_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::optional<std::string> file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Seals by putting a marker in front that is not UTF-8, as the real format does; can be told to fail
// either way, or to "open" anything into bytes that are not UTF-8.
class MarkerProtector final : public protect::DataProtector {
public:
    static constexpr std::string_view marker =
        "\xFE"
        "sealed:";

    bool fail_protect = false;
    bool fail_unprotect = false;
    bool open_into_garbage = false;
    // Sealed texts holding this (when not empty) find no key, as under a key that is not at hand.
    std::string no_key_for;

    Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plain) override {
        if (fail_protect) return fail("no key today");
        std::vector<std::uint8_t> out(marker.begin(), marker.end());
        out.insert(out.end(), plain.begin(), plain.end());
        return out;
    }

    Result<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> sealed) override {
        if (fail_unprotect) return fail("no key today");
        if (open_into_garbage) return std::vector<std::uint8_t>{0xC0, 0xAF};
        const std::string_view bytes(reinterpret_cast<const char*>(sealed.data()), sealed.size());
        if (!bytes.starts_with(marker)) {
            return fail("not sealed");
        }
        if (!no_key_for.empty() && bytes.find(no_key_for) != std::string_view::npos) return fail("no key today");
        return std::vector<std::uint8_t>(sealed.begin() + static_cast<long>(marker.size()), sealed.end());
    }

    bool is_protected(std::span<const std::uint8_t> bytes) const override {
        return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).starts_with(marker);
    }

    static std::string sealed(std::string_view text) { return std::string(marker) + std::string(text); }
};

// Sets or unsets process environment variables for one test and puts the old values back.
class EnvironmentOverride {
public:
    EnvironmentOverride(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;
    ~EnvironmentOverride() {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

}  // namespace korvanel::storage::testing
