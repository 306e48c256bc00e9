// Who may do what: which pages count as the app's own, and which shell operations a window may call.
#pragma once

#include <string_view>

#include "platform/webview/context.hpp"

namespace korvanel::webview {

// A page of the app origin; anything else gets neither commands nor navigation.
bool is_app_uri(std::string_view uri);

// True when the permissions name the operation and one of its window patterns matches the label.
bool operation_allowed(const PagePermissions& permissions, std::string_view operation, std::string_view label);

}  // namespace korvanel::webview
