// Assembling and running the application: plugins, the set-up hook and the command handler.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/webview/context.hpp"
#include "platform/webview/shell.hpp"

namespace korvanel::webview {

// Returns false when the name is none of the program's commands; the shell then answers "not found".
using InvokeHandler = std::function<bool(Invocation& call)>;
using SetupHook = std::function<void(App& app)>;

enum class Automation { off, on };

class Builder {
public:
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    Builder& setup(SetupHook hook);
    Builder& invoke_handler(InvokeHandler handler);

    // Runs the event loop until the last window closes or an exit is requested; gives the exit code.
    Result<int> run(Context context, Automation automation = Automation::off);

private:
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    SetupHook m_setup;
    InvokeHandler m_invoke;
};

}  // namespace korvanel::webview
