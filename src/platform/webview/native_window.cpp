// Finds the GTK toplevel of a shell window by the mark the shell leaves on each toplevel it builds.
#include "platform/webview/native_window.hpp"

#include <gtk/gtk.h>

#include <memory>

namespace korvanel::webview {

namespace {

// Set by the shell on every toplevel it builds, pointing at the window object that owns it.
constexpr const char* kWindowMark = "korvanel-window";

}  // namespace

GtkWindow* gtk_window_of(Window& window) {
    // The mark holds the address of the whole window object, whatever part of it `Window` is.
    const void* owner = dynamic_cast<const void*>(&window);
    std::unique_ptr<GList, decltype(&g_list_free)> toplevels(gtk_window_list_toplevels(), &g_list_free);
    for (GList* item = toplevels.get(); item != nullptr; item = item->next) {
        auto* toplevel = GTK_WINDOW(item->data);
        if (g_object_get_data(G_OBJECT(toplevel), kWindowMark) == owner) return toplevel;
    }
    return nullptr;
}

}  // namespace korvanel::webview
