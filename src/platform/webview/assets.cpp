// Serving the embedded front end. Each request decompresses afresh: the files are small and
// nothing then needs a cache or a lock.
#include "platform/webview/assets.hpp"

#include <brotli/decode.h>
#include <sys/random.h>

#include <algorithm>
#include <array>

namespace korvanel::webview {

namespace {

// Turns a request path into a response from the embedded table: a body, a media type and, for
// HTML, a content security policy. serve_asset drives the work: find_asset picks the entry,
// decompress unpacks it, and HTML then has its style placeholders swapped for nonces before
// page_policy writes those nonces and the page's hashes into the policy. The nonces in the body
// and in the policy must come from the same pass, or the browser will refuse the styles. No state
// is kept between requests.
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Compares whole paths, case included, and returns a pointer to the table's own entry, so the
// result must not outlive the table.
const EmbeddedAsset* exact(const EmbeddedAssets& assets, std::string_view path) {
    auto it = std::find_if(assets.table.begin(), assets.table.end(),
                           [&](const EmbeddedAsset& asset) { return asset.path == path; });
    return it == assets.table.end() ? nullptr : &*it;
}

std::vector<std::string> split_directives(std::string_view policy) {
    std::vector<std::string> directives;
    std::size_t start = 0;
    // The bound is inclusive so that a trailing ';' is handled like any other: "a; b;" yields "a",
    // "b" and an empty part that is dropped. The loop ends because the last part sets start to
    // size + 1.
    while (start <= policy.size()) {
        auto end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::string_view part = policy.substr(start, end - start);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
        if (!part.empty()) directives.emplace_back(part);
        start = end + 1;
    }
    return directives;
}

// A directive without a space, such as "upgrade-insecure-requests", is its own name, since substr
// accepts npos as a length.
std::string_view directive_name(std::string_view directive) { return directive.substr(0, directive.find(' ')); }

}  // namespace

const EmbeddedAsset* find_asset(const EmbeddedAssets& assets, std::string_view path) {
    // Table look-ups start with a slash, so "about" becomes "/about" and an empty path becomes
    // "/". For "/about" the tries are "/about", "/about.html", "/about/index.html" and
    // "/index.html". The result is null only when the table lacks "/index.html" too.
    std::string normalised(path.empty() || path.front() != '/' ? "/" : "");
    normalised += path;
    if (const auto* found = exact(assets, normalised)) return found;
    if (const auto* found = exact(assets, normalised + ".html")) return found;
    std::string under = normalised;
    if (!ends_with(under, "/")) under += "/";
    if (const auto* found = exact(assets, under + "index.html")) return found;
    return exact(assets, "/index.html");
}

std::string media_type_for(std::string_view path) {
    struct Type {
        std::string_view extension;
        std::string_view media_type;
    };
    static constexpr std::array<Type, 8> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".css", "text/css"},
        {".svg", "image/svg+xml"},
        {".woff2", "font/woff2"},
        {".png", "image/png"},
        {".json", "application/json"},
        {".txt", "text/plain"},
    }};
    // The order of the table doesn't matter, because the dot is part of each suffix and no entry
    // is a suffix of another: "/data.json" does not end with ".js". The match is case-sensitive.
    for (const auto& type : types) {
        if (ends_with(path, type.extension)) return std::string(type.media_type);
    }
    return "application/octet-stream";
}

std::optional<std::vector<std::uint8_t>> decompress(const EmbeddedAsset& asset) {
    std::vector<std::uint8_t> out(asset.size);
    std::size_t out_size = out.size();
    auto status = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &out_size, out.data());
    // out_size goes in as the buffer's capacity and comes back as the bytes written. A stream
    // longer than asset.size fails in the decoder, and a shorter one is caught by the comparison,
    // so a body is either complete or absent.
    if (status != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.size) return std::nullopt;
    return out;
}

std::string page_policy(std::string_view policy, std::span<const SourceHash> script_hashes,
                        std::span<const std::string> style_nonces) {
    auto directives = split_directives(policy);
    std::string result;
    for (auto& directive : directives) {
        // The name is copied because appending to the directive may reallocate its text, which
        // would leave a view into it dangling.
        const std::string name(directive_name(directive));
        // Hashes go to the directive of their own kind, and a directive the policy doesn't contain
        // is not added. With the nonce "42", "default-src 'self'; style-src 'self'" becomes
        // "default-src 'self'; style-src 'self' 'nonce-42'".
        for (const auto& hash : script_hashes) {
            if ((hash.kind == SourceKind::script && name == "script-src") ||
                (hash.kind == SourceKind::style && name == "style-src")) {
                directive += ' ';
                directive += hash.source;
            }
        }
        if (name == "style-src") {
            for (const auto& nonce : style_nonces) directive += " 'nonce-" + nonce + "'";
        }
        if (!result.empty()) result += "; ";
        result += directive;
    }
    return result;
}

std::string random_nonce() {
    std::array<unsigned char, 16> bytes{};
    if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        // Without randomness the nonce would be guessable; an empty policy slot is the safe failure.
        return {};
    }
    std::string digits;
    for (unsigned char byte : bytes) digits += std::to_string(byte % 10);
    return digits;
}

std::optional<ServedAsset> serve_asset(const EmbeddedAssets& assets, std::string_view policy, std::string_view path,
                                       const std::function<std::string()>& make_nonce) {
    const auto* asset = find_asset(assets, path);
    if (asset == nullptr) return std::nullopt;
    auto body = decompress(*asset);
    if (!body) return std::nullopt;

    // Path and type come from the entry found, not from the request: an unknown "/settings" that
    // falls back to "/index.html" is served as text/html, and the page hashes below are looked up
    // under "/index.html".
    ServedAsset served{std::string(asset->path), media_type_for(asset->path), std::move(*body), std::nullopt};
    if (served.media_type != "text/html") return served;

    std::vector<SourceHash> hashes(assets.global_script_hashes.begin(), assets.global_script_hashes.end());
    if (auto it = assets.page_hashes.find(served.path); it != assets.page_hashes.end()) {
        hashes.insert(hashes.end(), it->second.begin(), it->second.end());
    }

    std::vector<std::string> nonces;
    std::string text(served.body.begin(), served.body.end());
    // Each placeholder gets a nonce of its own. The search resumes after the inserted text, so a
    // nonce is never scanned again, and its size is read before it is moved into the list.
    for (auto at = text.find(kStyleNoncePlaceholder); at != std::string::npos;
         at = text.find(kStyleNoncePlaceholder, at)) {
        auto nonce = make_nonce();
        text.replace(at, kStyleNoncePlaceholder.size(), nonce);
        at += nonce.size();
        nonces.push_back(std::move(nonce));
    }
    if (!nonces.empty()) served.body.assign(text.begin(), text.end());
    served.content_security_policy = page_policy(policy, hashes, nonces);
    return served;
}

}  // namespace korvanel::webview
