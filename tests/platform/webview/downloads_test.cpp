// Which navigations become downloads: only the object addresses of the application's own pages.
#include "platform/webview/downloads.hpp"

#include <gtest/gtest.h>

namespace korvanel {
namespace {

TEST(Downloads, OnlyObjectAddressesOfTheAppOriginAreSaved) {
    struct Case {
        const char* uri;
        bool saved;
    };
    const Case cases[] = {
        {"blob:korvanel://localhost/5d7c0f2e-1b2a-4c1e-9d7e-2f0b8a6c3e11", true},
        {"blob:korvanel://localhost.evil/5d7c0f2e", false},
        {"blob:korvanel://localhost:8080/5d7c0f2e", false},
        {"blob:https://example.com/5d7c0f2e", false},
        {"blob:null/5d7c0f2e", false},
        {"korvanel://localhost/index.html", false},
        {"https://korvanel://localhost/", false},
        {"blob:", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(webview::is_app_blob_uri(c.uri), c.saved) << c.uri;
}

}  // namespace
}  // namespace korvanel
