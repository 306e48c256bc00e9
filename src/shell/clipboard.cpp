// The clipboard's copied files and image for the page, each read whole within the attachment limit.
#include "shell/clipboard.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/base/base64.hpp"
#include "platform/base/file_descriptor.hpp"
#include "platform/base/glib.hpp"

namespace korvanel::shell {

namespace {

constexpr std::string_view kPastedImageName = "image.png";
constexpr std::string_view kUnknownType = "application/octet-stream";

// The media type the name and the bytes suggest, as a file chooser's file would carry it; by the name
// alone for a file that is not read.
std::string media_type_of(const std::string& name, std::string_view bytes = {}) {
    gboolean uncertain = FALSE;
    const auto* data = bytes.empty() ? nullptr : reinterpret_cast<const guchar*>(bytes.data());
    GCharPtr guessed(g_content_type_guess(name.c_str(), data, bytes.size(), &uncertain));
    if (!guessed) return std::string(kUnknownType);
    GCharPtr mime(g_content_type_get_mime_type(guessed.get()));
    return mime ? std::string(mime.get()) : std::string(kUnknownType);
}

Json entry(std::string name, std::string content_type, std::size_t size) {
    Json file = Json::object();
    file["name"] = std::move(name);
    file["content_type"] = std::move(content_type);
    file["size"] = size;
    return file;
}

// One copied file, or nothing when it is no regular file or cannot be read. Opened without
// blocking and checked on the open descriptor, so a named pipe or device copied by name never
// holds the program up.
std::optional<Json> file_entry(const std::string& path, std::size_t limit) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const std::string name = std::filesystem::path(path).filename().string();
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size > limit) {
        Json file = entry(name, media_type_of(name), size);
        file["too_large"] = true;
        return file;
    }
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd.get(), bytes.data() + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    Json file = entry(name, media_type_of(name, bytes), size);
    file["bytes_base64"] = base64_encode(bytes);
    return file;
}

}  // namespace

Json clipboard_files_reply(const webview::ClipboardContent& content, std::size_t limit) {
    Json files = Json::array();
    for (const auto& path : content.paths) {
        if (auto file = file_entry(path, limit)) files.push_back(std::move(*file));
    }
    if (content.paths.empty() && !content.png.empty()) {
        Json image = entry(std::string(kPastedImageName), "image/png", content.png.size());
        if (content.png.size() > limit) {
            image["too_large"] = true;
        } else {
            image["bytes_base64"] =
                base64_encode(std::string_view(reinterpret_cast<const char*>(content.png.data()), content.png.size()));
        }
        files.push_back(std::move(image));
    }
    Json reply = Json::object();
    reply["files"] = std::move(files);
    return reply;
}

void read_clipboard_files(webview::Reply reply) {
    // The clipboard answers through a callback that must be copyable; the page's reply is not.
    auto answer = std::make_shared<webview::Reply>(std::move(reply));
    webview::read_clipboard([answer](webview::ClipboardContent content) {
        try {
            answer->resolve(clipboard_files_reply(content));
        } catch (const std::exception& error) {
            answer->reject(error.what());
        }
    });
}

}  // namespace korvanel::shell
