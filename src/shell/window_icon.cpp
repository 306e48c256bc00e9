// Decoding the embedded icon with libpng and handing it to every window.
#include "shell/window_icon.hpp"

#include <png.h>

#include <string>
#include <vector>

#include "shell/commands.hpp"

namespace korvanel::shell {

namespace {

// Frees libpng's decoder state on every path out, including the failures.
class PngImage {
public:
    // libpng refuses a png_image whose version doesn't match; the other fields must start zeroed,
    // which the member's initializer sees to.
    PngImage() { m_image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&m_image); }
    // A copy would share the decoder state pointer, and both destructors would free it.
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;

    png_image* get() { return &m_image; }
    std::string message() const {
        return m_image.message[0] != '\0' ? std::string(m_image.message) : std::string("invalid PNG image");
    }

private:
    png_image m_image{};
};

}  // namespace

Result<webview::Icon> decode_png_rgba(std::span<const std::uint8_t> png) {
    if (png.empty()) return fail("invalid PNG image: no data");
    PngImage image;
    if (png_image_begin_read_from_memory(image.get(), png.data(), png.size()) == 0) return fail(image.message());
    // Must sit between the two libpng calls: the first fills in the file's own format, and the
    // size below and the second follow this one. A 32x32 icon thus takes 32 * 32 * 4 = 4096 bytes.
    image.get()->format = PNG_FORMAT_RGBA;
    webview::Icon icon;
    icon.width = static_cast<int>(image.get()->width);
    icon.height = static_cast<int>(image.get()->height);
    icon.rgba.resize(PNG_IMAGE_SIZE(*image.get()));
    // A row stride of 0 means tightly packed rows; no background is needed as alpha is kept.
    if (png_image_finish_read(image.get(), nullptr, icon.rgba.data(), 0, nullptr) == 0) return fail(image.message());
    return icon;
}

Result<webview::Icon> app_icon() { return decode_png_rgba(embedded_icon_png()); }

void set_window_icons(webview::App& app) {
    const auto icon = app_icon();
    if (!icon) return;
    // One window's failure doesn't stop the others.
    for (auto* window : app.windows()) (void)window->set_icon(*icon);
}

Result<Json> app_ready(webview::App& app) {
    set_window_icons(app);
    // True even when no icon was set, as set_window_icons reports nothing.
    return Json(true);
}

}  // namespace korvanel::shell
