// Downloads of the application's pages: the destination comes from GTK's save dialog, asked for over the
// window of the page; a cancelled dialog cancels the download, and downloads of anything but the page's own
// object addresses are refused.
#include "platform/webview/downloads.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <system_error>

#include "platform/base/glib.hpp"
#include "platform/webview/access.hpp"

namespace korvanel::webview {

namespace {

constexpr std::string_view kBlobPrefix = "blob:";

// One open save dialog and the download that waits for it; freed when the dialog answers.
struct SaveChoice {
    GObjectPtr<WebKitDownload> download;
    GObjectPtr<GtkFileChooserNative> dialog;
};

void on_save_response(GtkNativeDialog*, gint response, gpointer data) {
    std::unique_ptr<SaveChoice> choice(static_cast<SaveChoice*>(data));
    WebKitDownload* download = choice->download.get();
    if (response != GTK_RESPONSE_ACCEPT) {
        webkit_download_cancel(download);
        return;
    }
    GCharPtr uri(gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(choice->dialog.get())));
    if (!uri) {
        webkit_download_cancel(download);
        return;
    }
    // The dialog has asked before replacing a file.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri.get());
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_filename, gpointer) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    GtkWidget* toplevel = view != nullptr ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    GtkWindow* parent = toplevel != nullptr && GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    auto* dialog =
        gtk_file_chooser_native_new("Сохранить файл", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "Сохранить", "Отмена");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    const auto folder = save_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
    if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    if (suggested_filename != nullptr && *suggested_filename != '\0')
        gtk_file_chooser_set_current_name(chooser, suggested_filename);
    auto choice = std::make_unique<SaveChoice>(
        SaveChoice{GObjectPtr<WebKitDownload>::retain(download), GObjectPtr<GtkFileChooserNative>::adopt(dialog)});
    // The response handler takes the choice back and frees it, with the dialog.
    g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), choice.release());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    // Answered later: the download waits until the dialog sets its destination or cancels it.
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri == nullptr || !is_app_blob_uri(uri)) {
        webkit_download_cancel(download);
        return;
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

}  // namespace

std::filesystem::path save_folder(const char* downloads, const char* home) {
    for (const char* candidate : {downloads, home}) {
        if (candidate == nullptr || candidate[0] != '/') continue;
        std::error_code error;
        if (std::filesystem::is_directory(candidate, error)) return candidate;
    }
    return {};
}

bool is_app_blob_uri(std::string_view uri) {
    return uri.starts_with(kBlobPrefix) && is_app_uri(uri.substr(kBlobPrefix.size()));
}

void install_download_handler(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace korvanel::webview
