// Serving the asset table: look-up fallbacks, media types, and the policy each page is served with.
#include "platform/webview/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace korvanel::webview {
namespace {

// A small table built the way the build step builds the real one.
class Table {
public:
    // The compressed bytes, the path and the length before compression go to the same index of
    // three vectors, and assets() relies on that to join them again.
    void add(std::string path, std::string text) {
        std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
        // The encoder reads size as the room in the buffer and writes back the number of bytes it
        // used, so the resize below cuts off the unused tail.
        std::size_t size = out.size();
        BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                              reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
        out.resize(size);
        m_paths.push_back(std::move(path));
        m_bytes.push_back(std::move(out));
        m_sizes.push_back(text.size());
    }
    // Rebuilds the table from the three vectors, clearing it first so that a second call does not
    // list a path twice. An add made after this call reaches the table only with the next one.
    EmbeddedAssets assets() {
        m_table.clear();
        for (std::size_t i = 0; i < m_paths.size(); ++i) m_table.push_back({m_paths[i], m_bytes[i], m_sizes[i]});
        return EmbeddedAssets{m_table, m_hashes, {}};
    }
    std::vector<SourceHash> m_hashes;

private:
    std::vector<std::string> m_paths;
    std::vector<std::vector<std::uint8_t>> m_bytes;
    std::vector<std::size_t> m_sizes;
    std::vector<EmbeddedAsset> m_table;
};

std::string text_of(const ServedAsset& served) { return {served.body.begin(), served.body.end()}; }

TEST(Assets, LookUpFallsBackThroughHtmlAndIndexToTheMainPage) {
    Table table;
    table.add("/index.html", "main");
    table.add("/quick/index.html", "quick");
    table.add("/about.html", "about");
    table.add("/app.js", "js");
    const auto assets = table.assets();
    struct Case {
        const char* request;
        const char* served;
    };
    // "/about" has no entry, but "/about.html" does. "/quick" has neither, so its index page
    // answers. Unknown paths get the main page instead of null, and "/APP.JS" shows that letter
    // case counts.
    const Case cases[] = {
        {"/app.js", "/app.js"},           {"app.js", "/app.js"},
        {"/about", "/about.html"},        {"/quick", "/quick/index.html"},
        {"/quick/", "/quick/index.html"}, {"/", "/index.html"},
        {"/nope.js", "/index.html"},      {"/assets/missing.svg", "/index.html"},
        {"/APP.JS", "/index.html"},
    };
    for (const auto& c : cases) {
        const auto* asset = find_asset(assets, c.request);
        ASSERT_NE(asset, nullptr) << c.request;
        EXPECT_EQ(asset->path, c.served) << c.request;
    }
}

TEST(Assets, MediaTypesFollowTheExtension) {
    struct Case {
        const char* path;
        const char* type;
    };
    const Case cases[] = {{"/index.html", "text/html"}, {"/a/b.js", "text/javascript"},
                          {"/styles.css", "text/css"},  {"/assets/korvanel.svg", "image/svg+xml"},
                          {"/f/x.woff2", "font/woff2"}, {"/unknown.bin", "application/octet-stream"}};
    for (const auto& c : cases) EXPECT_EQ(media_type_for(c.path), c.type) << c.path;
}

TEST(Assets, MainPageKeepsUnsafeInlineWhileQuickPageGetsOneNoncePerPlaceholder) {
    Table table;
    table.add("/index.html", "<style></style>");
    table.add("/quick/index.html", "<style nonce=\"__KORVANEL_STYLE_NONCE__\">a{}</style>");
    table.add("/app.js", "x");
    // The expected policies list both hashes in this order after the sources that script-src
    // already has.
    table.m_hashes = {{SourceKind::script, "'sha256-A'"}, {SourceKind::script, "'sha256-B'"}};
    const auto assets = table.assets();
    const std::string policy =
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self'";
    // The counter makes nonces predictable and shows who draws them. The main page is served first
    // with the same generator, so the quick page's 1000 proves that the main page took none;
    // otherwise it would get 1001.
    int next = 0;
    const auto nonce = [&] { return std::to_string(1000 + next++); };

    auto main = serve_asset(assets, policy, "/index.html", nonce);
    ASSERT_TRUE(main && main->content_security_policy);
    EXPECT_EQ(*main->content_security_policy,
              "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'; style-src 'self' 'unsafe-inline'; img-src "
              "'self'");

    auto quick = serve_asset(assets, policy, "/quick/index.html", nonce);
    ASSERT_TRUE(quick && quick->content_security_policy);
    EXPECT_EQ(*quick->content_security_policy,
              "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'; "
              "style-src 'self' 'unsafe-inline' 'nonce-1000'; img-src 'self'");
    // The body comes back uncompressed, with the placeholder replaced by the same number that
    // stands in the policy. If the two differed, the browser would not accept the style by its
    // nonce.
    EXPECT_EQ(text_of(*quick), "<style nonce=\"1000\">a{}</style>");

    auto script = serve_asset(assets, policy, "/app.js", nonce);
    ASSERT_TRUE(script);
    // A script is served without a policy of its own, unlike the two pages.
    EXPECT_FALSE(script->content_security_policy.has_value());
}

TEST(Assets, NoncesAreFreshDigits) {
    const auto first = random_nonce();
    const auto second = random_nonce();
    EXPECT_GE(first.size(), 16u);
    EXPECT_NE(first, second);
    // npos means that no character other than a digit was found.
    EXPECT_EQ(first.find_first_not_of("0123456789"), std::string::npos);
}

}  // namespace
}  // namespace korvanel::webview
