// Access checks shared by navigation, the command channel and the shell's own operations.
#include "platform/webview/access.hpp"

#include <fnmatch.h>

#include <string>

namespace korvanel::webview {

bool is_app_uri(std::string_view uri) {
    if (!uri.starts_with(kAppOrigin)) return false;
    const auto rest = uri.substr(kAppOrigin.size());
    // "korvanel://localhost.evil/" or "korvanel://localhost:1/" are other origins.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool operation_allowed(const PagePermissions& permissions, std::string_view operation, std::string_view label) {
    auto entry = permissions.allowed.find(operation);
    if (entry == permissions.allowed.end()) return false;
    const std::string text(label);
    for (const auto& pattern : entry->second) {
        if (fnmatch(pattern.c_str(), text.c_str(), 0) == 0) return true;
    }
    return false;
}

}  // namespace korvanel::webview
