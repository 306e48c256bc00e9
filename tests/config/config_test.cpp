// The compiled-in configuration: the policy text, the page permissions and the embedded front end.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <set>

#include "config/app_config.hpp"
#include "config/embedded_assets.hpp"
#include "platform/webview/access.hpp"
#include "platform/webview/assets.hpp"

namespace korvanel::config {
namespace {

// The comparison covers the whole text, so the order of the directives and the single space after
// each ";" count as much as the sources. The adjacent literals join into one string, which is why
// each piece but the last ends in its own space.
TEST(Config, PolicyHasItsTenDirectivesInOrder) {
    EXPECT_EQ(content_security_policy(),
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
              "img-src 'self' data: blob: https://api.korvanel.app https://lh3.googleusercontent.com "
              "https://lh4.googleusercontent.com https://lh5.googleusercontent.com https://lh6.googleusercontent.com; "
              "font-src 'self' data:; connect-src 'self' https://api.korvanel.app; object-src 'none'; "
              "base-uri 'none'; frame-ancestors 'none'; form-action 'none'");
}

TEST(Config, MainWindowIsTheOnlyWindowAtStart) {
    auto context = generated_context(embedded_assets());
    // The checks with ASSERT end the test at once, so nothing below reads a context that failed to
    // build, the front of an empty list or an absent minimum size. The error is streamed only when
    // the check fails.
    ASSERT_TRUE(context.has_value()) << context.error();
    ASSERT_EQ(context->windows.size(), 1u);
    const auto& main = context->windows.front();
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.page, "index.html");
    EXPECT_EQ(main.title, "KORVANEL");
    EXPECT_EQ(main.inner_size.width, 1280);
    EXPECT_EQ(main.inner_size.height, 820);
    ASSERT_TRUE(main.min_inner_size.has_value());
    EXPECT_EQ(main.min_inner_size->width, 980);
    EXPECT_EQ(main.min_inner_size->height, 640);
    EXPECT_FALSE(main.centered);
    EXPECT_TRUE(main.decorations);
    EXPECT_EQ(main.background.r, 21);
    EXPECT_EQ(main.background.g, 21);
    EXPECT_EQ(main.background.b, 21);
    EXPECT_EQ(context->identity.version, kVersion);
    EXPECT_EQ(context->default_icon.width, 16);
    EXPECT_EQ(context->default_icon.height, 16);
    // Four bytes a pixel: 16 * 16 * 4 = 1024.
    EXPECT_EQ(context->default_icon.rgba.size(), 1024u);
}

TEST(Config, VersionMustBeSemantic) {
    for (const char* good : {"0.1.0", "1.0.0", "10.20.30"}) EXPECT_TRUE(parse_semantic_version(good)) << good;
    // Each text breaks one rule: too few or too many numbers, a leading zero, a letter, an empty
    // number, a space at either end. A lone zero stays valid, as "0.1.0" above shows.
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1..2", " 1.2.3", "1.2.3 "}) {
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
    }
}

TEST(Config, PermissionsByOperationWindowAndLabel) {
    const auto permissions = page_permissions();
    // Pins the size of the list, so an operation added or dropped fails here even when no case
    // below names it.
    EXPECT_EQ(permissions.allowed.size(), 42u);
    struct Case {
        const char* operation;
        const char* label;
        bool allowed;
    };
    // Near misses matter most here: "main2" and the empty label are refused, so a label must match
    // whole; "Version" is refused where "version" passes, so case counts; `unregister` is refused
    // although `unregister_all` is allowed.
    const Case cases[] = {
        {"plugin:event|listen", "main", true},
        {"plugin:event|listen", "quick", true},
        {"plugin:event|unlisten", "quick", true},
        {"plugin:event|listen", "other", false},
        {"plugin:event|listen", "", false},
        {"plugin:event|listen", "main2", false},
        {"plugin:window|title", "main", true},
        {"plugin:window|inner_size", "quick", true},
        {"plugin:window|close", "main", false},
        {"plugin:window|set_size", "quick", false},
        {"plugin:window|show", "main", false},
        {"plugin:window|set_focus", "quick", false},
        {"plugin:global-shortcut|register", "main", true},
        {"plugin:global-shortcut|unregister_all", "quick", true},
        {"plugin:global-shortcut|unregister", "main", false},
        {"plugin:global-shortcut|is_registered", "main", false},
        {"plugin:webview|create_webview", "main", false},
        {"plugin:path|resolve_directory", "main", false},
        {"plugin:app|version", "main", true},
        {"plugin:app|Version", "main", false},
        {"open_url", "main", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(webview::operation_allowed(permissions, c.operation, c.label), c.allowed)
            << c.operation << " from " << c.label;
    }
}

TEST(Access, OnlyTheAppOriginIsTheApp) {
    struct Case {
        const char* uri;
        bool app;
    };
    // The host must end where "localhost" ends: a longer host name or a port makes another origin,
    // and so does another scheme. The path, query and fragment don't matter, and the path may be
    // missing altogether.
    const Case cases[] = {
        {"korvanel://localhost/index.html", true},
        {"korvanel://localhost/", true},
        {"korvanel://localhost", true},
        {"korvanel://localhost/quick/index.html?x#y", true},
        {"korvanel://localhost.evil/", false},
        {"korvanel://localhost:8080/", false},
        {"korvanel://other/", false},
        {"https://localhost/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(webview::is_app_uri(c.uri), c.app) << c.uri;
}

// The files of one served path, one per line, joined the way the build joins them.
std::string read_file(std::string_view files) {
    std::string joined;
    std::size_t start = 0;
    // With "a\nb" the rounds start at 0 and 2, and the next start, 4, is past the size of 3. The
    // "<=" gives an empty list one round too, with an empty file name.
    while (start <= files.size()) {
        // Without a further line end `find` gives npos, the largest value, so the minimum is the
        // end of the list.
        const auto end = std::min(files.find('\n', start), files.size());
        // Binary mode keeps line ends as stored. A file that cannot be opened adds nothing to the
        // text, so it shows up as a mismatch in the caller's comparison.
        std::ifstream file{std::string(files.substr(start, end - start)), std::ios::binary};
        if (start != 0) joined += '\n';
        joined.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        start = end + 1;
    }
    return joined;
}

std::string sha256_source(std::string text) {
    // Line ends are taken as LF, so a CRLF checkout yields the same hash.
    for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    // The 32 digest bytes encode to 44 characters and a closing NUL, which fit in 64; the cast to
    // a string below stops at that NUL.
    unsigned char encoded[64] = {};
    EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'";
}

TEST(EmbeddedAssets, EveryServedPathEqualsItsSourceFile) {
    const auto assets = embedded_assets();
    ASSERT_FALSE(assets.table.empty());
    std::set<std::string_view> paths;
    for (const auto& source : embedded_asset_sources()) {
        const auto* asset = webview::find_asset(assets, source.path);
        ASSERT_NE(asset, nullptr) << source.path;
        // A lookup that answered with another entry fails here by its path, before the contents
        // are compared.
        ASSERT_EQ(asset->path, source.path);
        auto bytes = webview::decompress(*asset);
        ASSERT_TRUE(bytes.has_value()) << source.path;
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), read_file(source.files)) << source.path;
        paths.insert(source.path);
    }
    // The loop above checks only what the source list names, so a file dropped from that list
    // would go unnoticed without these names.
    for (const char* required : {"/index.html", "/desktop-config.js", "/icons.js", "/assets/korvanel.svg"}) {
        EXPECT_TRUE(paths.contains(required)) << required;
    }
}

// The page learns the version from the configuration script the build wrote, so host and page cannot disagree.
TEST(EmbeddedAssets, ConfigurationScriptCarriesTheHostsVersion) {
    ASSERT_TRUE(parse_semantic_version(kVersion)) << kVersion;
    const auto assets = embedded_assets();
    const auto* asset = webview::find_asset(assets, "/desktop-config.js");
    ASSERT_NE(asset, nullptr);
    ASSERT_EQ(asset->path, "/desktop-config.js");
    const auto bytes = webview::decompress(*asset);
    ASSERT_TRUE(bytes.has_value());
    const std::string script(bytes->begin(), bytes->end());
    // The quotes and the comma belong to the search: version 1.2.3 is not found in "1.2.30" or
    // "11.2.3".
    EXPECT_NE(script.find("appVersion: \"" + std::string(kVersion) + "\","), std::string::npos)
        << script.substr(0, 300);
    // A placeholder left anywhere in the script fails, even when the version was filled in
    // elsewhere.
    EXPECT_EQ(script.find("@PROJECT_VERSION@"), std::string::npos);
}

TEST(EmbeddedAssets, ScriptHashesCoverEveryScriptInPathOrder) {
    const auto assets = embedded_assets();
    std::vector<std::string> expected;
    for (const auto& source : embedded_asset_sources()) {
        if (source.path.ends_with(".js")) expected.push_back(sha256_source(read_file(source.files)));
    }
    // Filled by the same loop and condition as `expected`, so the same index in both means the
    // same script. Change one filter and the other must follow.
    std::vector<std::string> paths;
    for (const auto& source : embedded_asset_sources()) {
        if (source.path.ends_with(".js")) paths.emplace_back(source.path);
    }
    // The table lists sources in serving order; hashes are in path order.
    std::vector<std::size_t> order(paths.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indexes and leaves both lists as they are, so path and hash stay paired. With
    // "/icons.js" before "/desktop-config.js", `order` becomes 1, 0 and the first hash is compared
    // with expected[1].
    std::sort(order.begin(), order.end(), [&](auto a, auto b) { return paths[a] < paths[b]; });
    // Must hold before the loop, which indexes the hashes by the number of scripts.
    ASSERT_EQ(assets.global_script_hashes.size(), expected.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto& hash = assets.global_script_hashes[i];
        EXPECT_EQ(hash.source, expected[order[i]]) << paths[order[i]];
        // 8 characters for the opening quote and "sha256-", 44 of base64 and the closing quote
        // make 53.
        EXPECT_EQ(hash.source.size(), 53u);
    }
}

}  // namespace
}  // namespace korvanel::config
