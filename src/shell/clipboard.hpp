// The command read_clipboard_files: what a paste of the system clipboard holds when the page's own
// paste event carried no file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/json.hpp"
#include "platform/webview/clipboard.hpp"
#include "platform/webview/shell.hpp"

namespace korvanel::shell {

// The page's limit for an attached file, held to by every file this command reads.
inline constexpr std::size_t kMaxClipboardFileBytes = 20 * 1024 * 1024;

// Answers `{"files": [...]}`, each entry `name`, `content_type`, `size` and either `bytes_base64` or,
// for a file over the limit, `too_large: true`: the copied local files (regular files only; folders
// and what cannot be read are left out), else the clipboard's image as "image.png", else none.
void read_clipboard_files(webview::Reply reply);

// The answer for what the clipboard held, the files read as they are now.
Json clipboard_files_reply(const webview::ClipboardContent& content, std::size_t limit = kMaxClipboardFileBytes);

}  // namespace korvanel::shell
