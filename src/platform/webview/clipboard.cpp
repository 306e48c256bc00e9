// Reads the system clipboard through GTK, one request after another: the copied files first, then
// the image, converted to PNG whatever form the program that copied it offered.
#include "platform/webview/clipboard.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <string_view>
#include <utility>

#include "platform/base/glib.hpp"

namespace korvanel::webview {

namespace {

// The list a GNOME-style file manager puts beside (or instead of) text/uri-list.
constexpr const char* kCopiedFilesTarget = "x-special/gnome-copied-files";

// Asks GTK for the clipboard in a chain of callbacks and hands one ClipboardContent to the
// caller's function. read_clipboard starts with the URIs; on_uris falls back to the file manager's
// own target, on_copied_files falls back to the image, and finish ends the chain. The first step
// that yields a local path ends it early, so a result holds paths or a PNG, not both, and is empty
// when neither is found. A single heap-allocated Request travels along as the callbacks' raw data
// pointer: each step releases it to GTK, and the next callback takes it back into a unique_ptr.
struct Request {
    GtkClipboard* clipboard = nullptr;
    std::function<void(ClipboardContent)> done;
};

using RequestPtr = std::unique_ptr<Request>;

// The callback is moved out and the request freed first, so nothing of this read is still held
// while the caller's function runs.
void finish(RequestPtr request, ClipboardContent content) {
    auto done = std::move(request->done);
    request.reset();
    if (done) done(std::move(content));
}

void on_image(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
    RequestPtr request(static_cast<Request*>(data));
    ClipboardContent content;
    // GTK calls this from C code, which an exception must not unwind through. A failed copy
    // therefore gives empty content, and the caller still gets an answer.
    try {
        if (pixbuf != nullptr) {
            gchar* buffer = nullptr;
            gsize size = 0;
            GErrorSlot error;
            if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", error.out(), nullptr) && buffer != nullptr) {
                // GLib allocated the buffer, so the owner is set up before the copy and frees it
                // even if assign throws.
                GCharPtr owned(buffer);
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(owned.get());
                content.png.assign(bytes, bytes + size);
            }
        }
    } catch (...) {
        content = {};
    }
    finish(std::move(request), std::move(content));
}

void ask_for_image(RequestPtr request) {
    // The pointer is read out first because the order in which arguments are evaluated is
    // unspecified: after release() the request is null and could no longer be dereferenced.
    GtkClipboard* clipboard = request->clipboard;
    gtk_clipboard_request_image(clipboard, &on_image, request.release());
}

void on_copied_files(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
    RequestPtr request(static_cast<Request*>(data));
    std::vector<std::string> paths;
    try {
        const guchar* raw = selection != nullptr ? gtk_selection_data_get_data(selection) : nullptr;
        const gint length = selection != nullptr ? gtk_selection_data_get_length(selection) : -1;
        if (raw != nullptr && length > 0) {
            paths = local_paths_of_uri_list(
                std::string_view(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(length)));
        }
    } catch (...) {
        paths.clear();
    }
    if (!paths.empty()) {
        finish(std::move(request), ClipboardContent{std::move(paths), {}});
        return;
    }
    ask_for_image(std::move(request));
}

void on_uris(GtkClipboard*, gchar** uris, gpointer data) {
    RequestPtr request(static_cast<Request*>(data));
    std::string list;
    // The array is null when the clipboard offers no URIs. The list then stays empty and the chain
    // moves on, as it also does when no URI names a local file.
    for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
        list += *uri;
        list += '\n';
    }
    std::vector<std::string> paths;
    try {
        paths = local_paths_of_uri_list(list);
    } catch (...) {
        paths.clear();
    }
    if (!paths.empty()) {
        finish(std::move(request), ClipboardContent{std::move(paths), {}});
        return;
    }
    GtkClipboard* clipboard = request->clipboard;
    // GDK keeps the pointer to the name instead of copying it, so it must be a string that lasts
    // as long as the program.
    gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string(kCopiedFilesTarget), &on_copied_files,
                                   request.release());
}

}  // namespace

std::vector<std::string> local_paths_of_uri_list(std::string_view text) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        // Blank lines and '#' comments are allowed in text/uri-list, whose lines end in CRLF; the
        // '\r' has been stripped above.
        if (line.empty() || line.front() == '#') continue;
        gchar* host = nullptr;
        gchar* path = g_filename_from_uri(line.c_str(), &host, nullptr);
        GCharPtr owned_path(path);
        GCharPtr owned_host(host);
        // Another machine's file address names nothing here.
        if (path == nullptr) continue;
        if (host != nullptr && std::string_view(host) != "localhost") continue;
        paths.emplace_back(path);
    }
    return paths;
}

void read_clipboard(std::function<void(ClipboardContent)> done) {
    GdkDisplay* display = gdk_display_get_default();
    // Without a display there is no clipboard to ask, so done runs at once, before this function
    // returns; otherwise the answer comes through the callbacks.
    if (display == nullptr) {
        done({});
        return;
    }
    auto request = std::make_unique<Request>();
    request->clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    request->done = std::move(done);
    GtkClipboard* clipboard = request->clipboard;
    gtk_clipboard_request_uris(clipboard, &on_uris, request.release());
}

}  // namespace korvanel::webview
