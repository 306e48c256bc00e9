// The native end of the command interface: every command of both pages arrives here by name.
#pragma once

#include "platform/webview/shell.hpp"

namespace korvanel::shell {

// Runs a sync command at once on the UI thread, or starts a task command on a thread of its own.
// Returns false for a name that is none of the eighteen commands.
bool invoke_handler(webview::Invocation& call);

// The names in table order, for tests.
std::vector<std::string_view> command_names();

}  // namespace korvanel::shell
