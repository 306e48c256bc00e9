// Answering a page's call once; the sink decides how the answer travels.
#include "platform/webview/shell.hpp"

namespace korvanel::webview {

Reply::~Reply() {
    if (m_sink) reject("the command ended without a reply");
}

void Reply::resolve(Json value) { answer(Result<Json>(std::move(value))); }

void Reply::reject(std::string text) { answer(Result<Json>(std::unexpected(std::move(text)))); }

void Reply::answer(Result<Json> result) {
    if (!m_sink) return;
    auto sink = std::move(m_sink);
    sink->deliver(std::move(result));
}

}  // namespace korvanel::webview
