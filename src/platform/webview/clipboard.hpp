// What the system clipboard holds for a paste that the page's own event could not read: the files
// a file manager copied, or an image (a screenshot tool's, a browser's "copy image").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvanel::webview {

struct ClipboardContent {
    // Local files, in the order copied. Only file addresses of this machine count.
    std::vector<std::string> paths;
    // The image as PNG, where the clipboard holds one and no files; empty otherwise.
    std::vector<std::uint8_t> png;
};

// Asks the clipboard without blocking the loop; `done` is called once, on the UI thread, with what
// was there (nothing usable: both empty).
void read_clipboard(std::function<void(ClipboardContent)> done);

// The local paths of a list of addresses (text/uri-list, or a file manager's own list, whose first
// line names the action): lines that are file addresses of this machine, comments and others left out.
std::vector<std::string> local_paths_of_uri_list(std::string_view text);

}  // namespace korvanel::webview
