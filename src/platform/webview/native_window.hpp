// The GTK toplevel behind a shell window, for the platform parts that must speak to it directly
// (the keyboard held for the quick-capture window). Only platform code includes this header.
#pragma once

#include "platform/webview/shell.hpp"

typedef struct _GtkWindow GtkWindow;

namespace korvanel::webview {

// The toplevel of `window`, or null once the window is closing and its toplevel is gone.
GtkWindow* gtk_window_of(Window& window);

}  // namespace korvanel::webview
