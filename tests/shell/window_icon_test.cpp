// Decoding the embedded window icon, and what the decoder says about pictures it cannot read.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdint>
#include <vector>

#include "shell/window_icon.hpp"

namespace korvanel::shell {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Encodes raw pixels with libpng's simplified API in two passes: the call with a null buffer only
// reports the size needed, the second call fills a buffer of that size. The row stride of 0 lets
// libpng derive it from width and format, so `pixels` must hold width × height × channels bytes, 6
// for a 2×1 RGB picture.
Bytes encode_png(int width, int height, std::uint32_t format, const Bytes& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    png_alloc_size_t size = 0;
    EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr), 0);
    Bytes png(size);
    EXPECT_NE(png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr), 0);
    // The second call sets `size` to the bytes really written, so any surplus is cut off.
    png.resize(size);
    return png;
}

TEST(AppIcon, DecodesTheEmbeddedPictureToStraightRgbaRows) {
    const auto icon = app_icon();
    ASSERT_TRUE(icon) << icon.error();
    EXPECT_EQ(icon->width, 554);
    EXPECT_EQ(icon->height, 553);
    // 554 × 553 pixels × 4 bytes, with no padding between rows.
    EXPECT_EQ(icon->rgba.size(), 1'225'448U);
}

TEST(DecodePngRgba, KeepsColoursAndAlphaAsTheyAre) {
    struct Case {
        const char* what;
        std::uint32_t format;
        Bytes pixels;
        Bytes expected;
    };
    const Case cases[] = {
        // Half-transparent pixels keep their colour: the window icon wants straight, not premultiplied, alpha.
        {"rgba", PNG_FORMAT_RGBA, {200, 100, 50, 128, 0, 0, 0, 0}, {200, 100, 50, 128, 0, 0, 0, 0}},
        {"rgb gains opaque alpha", PNG_FORMAT_RGB, {1, 2, 3, 250, 251, 252}, {1, 2, 3, 255, 250, 251, 252, 255}},
        {"grey", PNG_FORMAT_GRAY, {7, 9}, {7, 7, 7, 255, 9, 9, 9, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto decoded = decode_png_rgba(encode_png(2, 1, c.format, c.pixels));
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->width, 2);
        EXPECT_EQ(decoded->height, 1);
        EXPECT_EQ(decoded->rgba, c.expected);
    }
}

TEST(DecodePngRgba, PicturesThatCannotBeReadGiveTheDecodersText) {
    const auto embedded = embedded_icon_png();
    const Bytes whole(embedded.begin(), embedded.end());
    Bytes corrupted = whole;
    // Flipping bits in 64 bytes from the middle on keeps the length and the header intact, so only
    // the checks on the data itself can notice. The loop needs a picture of at least 128 bytes.
    for (std::size_t i = corrupted.size() / 2; i < corrupted.size() / 2 + 64; ++i) corrupted[i] ^= 0x5A;
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // The 33 bytes of "header only" are the 8-byte signature plus the whole IHDR chunk: 4 length,
    // 4 type, 13 data, 4 checksum.
    const Case cases[] = {
        {"nothing", {}},
        {"not a PNG", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}},
        {"header only", Bytes(whole.begin(), whole.begin() + 33)},
        {"cut in the middle", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2))},
        {"damaged data", corrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto decoded = decode_png_rgba(c.bytes);
        ASSERT_FALSE(decoded);
        EXPECT_FALSE(decoded.error().empty());
    }
}

}  // namespace
}  // namespace korvanel::shell
