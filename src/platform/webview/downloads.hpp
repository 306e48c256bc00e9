// Files that a page of the application saves (an attached file downloaded from its note) are written only where
// the user chooses in GTK's save dialog; no other download is taken.
#pragma once

#include <filesystem>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace korvanel::webview {

// A page's own object address ("blob:" and the app origin): such a navigation is always a download, never a page.
bool is_app_blob_uri(std::string_view uri);

// Where the save dialog opens: the user's downloads folder (XDG), else the home folder, when it is an existing
// folder named by an absolute path; empty when neither is, and the dialog then keeps its own default.
std::filesystem::path save_folder(const char* downloads, const char* home);

void install_download_handler(WebKitWebContext* context);

}  // namespace korvanel::webview
