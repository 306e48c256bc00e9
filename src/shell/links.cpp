// open_url: which links leave the program and in what form, and the hand-over to the desktop.
#include "shell/links.hpp"

#include <gio/gio.h>

#include "platform/base/glib.hpp"
#include "platform/url/code_points.hpp"
#include "platform/url/percent_encoding.hpp"
#include "platform/url/url.hpp"

namespace korvanel::shell {

namespace {

constexpr std::string_view kMailtoPrefix = "mailto:";

// A mail link that asks the mail program to attach a file: some mail programs attach the named
// local file without asking, so a page could mail the user's files away.
bool asks_for_attachment(std::string_view mailto) {
    const auto question = mailto.find('?');
    if (question == std::string_view::npos) return false;
    std::string_view query = mailto.substr(question + 1);
    while (true) {
        const auto amp = query.find('&');
        const std::string_view field = query.substr(0, amp);
        const std::string name = url::ascii_lowercase(url::percent_decode(field.substr(0, field.find('='))));
        if (name == "attach" || name == "attachment") return true;
        if (amp == std::string_view::npos) return false;
        query.remove_prefix(amp + 1);
    }
}

}  // namespace

Result<void> launch_default_handler(const std::string& uri) {
    GError* raw = nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw);
    const GErrorPtr error(raw);
    if (!launched) return fail(error_text(error.get(), "no program opens this link"));
    return {};
}

Result<Json> open_url(std::string_view url, const Launcher& launch) {
    std::string uri;
    // 1. A text that starts with "mailto:" in small letters is handed over as it is, unparsed;
    //    only a request for an attachment is refused.
    if (url.starts_with(kMailtoPrefix)) {
        if (asks_for_attachment(url)) return fail("unsupported url");
        uri = url;
    } else {
        // 2. Anything else must parse as an absolute URL...
        const auto parsed = url::parse(url);
        if (!parsed) return fail("invalid url");
        // 3. ...of the http or https scheme.
        if (parsed->scheme() != "http" && parsed->scheme() != "https") return fail("unsupported url");
        // The browser gets the serialisation, so that it opens the very URL that was judged here.
        uri = parsed->href();
    }
    // 4. Hand it over; the browser or mail program runs on its own.
    auto launched = launch(uri);
    if (!launched) return fail("failed to open browser: " + launched.error());
    return Json(nullptr);
}

Result<Json> open_url(std::string_view url) { return open_url(url, launch_default_handler); }

}  // namespace korvanel::shell
