// Files that a page of the application saves (an attached file downloaded from its note) are written only where
// the user chooses in GTK's save dialog; no other download is taken.
#pragma once

#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace korvanel::webview {

// A page's own object address ("blob:" and the app origin): such a navigation is always a download, never a page.
bool is_app_blob_uri(std::string_view uri);

void install_download_handler(WebKitWebContext* context);

}  // namespace korvanel::webview
