// The host's entry point: build the configuration on a roomy thread, then run the shell until the
// last window closes.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "config/app_config.hpp"
#include "config/embedded_assets.hpp"
#include "platform/webview/builder.hpp"
#include "shell/dispatcher.hpp"
#include "shell/setup.hpp"
#include "shell/store_commands.hpp"

namespace {

using korvanel::Result;
namespace webview = korvanel::webview;

constexpr std::size_t kContextStack = 8 * 1024 * 1024;
constexpr int kFailureExit = 101;

struct ContextJob {
    webview::EmbeddedAssets assets;
    std::unique_ptr<Result<webview::Context>> context;
};

// Builds the application context from the embedded assets; any failure leaves no context behind.
void* context_thread_body(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->context = std::make_unique<Result<webview::Context>>(korvanel::config::generated_context(job->assets));
    } catch (...) {
        job->context.reset();
    }
    return nullptr;
}

// WebKit's driver starts the program with this flag; a user's start never passes it.
webview::Automation automation_from(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--automation") return webview::Automation::on;
    }
    return webview::Automation::off;
}

}  // namespace

int main(int argc, char** argv) {
    webview::Builder builder;
    builder.plugin(korvanel::shell::make_shortcut_facility());
    builder.plugin(korvanel::shell::make_store_facility());
    builder.setup(korvanel::shell::setup_hook);
    builder.invoke_handler(korvanel::shell::invoke_handler);

    ContextJob job{korvanel::config::embedded_assets(), nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStack);
    pthread_t thread{};
    const int created = pthread_create(&thread, &attributes, context_thread_body, &job);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s (os error %d)\n", std::strerror(created),
                     created);
        return kFailureExit;
    }
    pthread_setname_np(thread, "korvanel-config");
    pthread_join(thread, nullptr);
    if (!job.context || !*job.context) {
        std::fprintf(stderr, "the application context failed during its creation%s%s\n", job.context ? ": " : "",
                     job.context ? job.context->error().c_str() : "");
        return kFailureExit;
    }

    auto ran = builder.run(std::move(**job.context), automation_from(argc, argv));
    if (!ran) {
        std::fprintf(stderr, "error while running the KORVANEL application: %s\n", ran.error().c_str());
        return kFailureExit;
    }
    // Network tasks may still be running on their own threads; they end with the process, so it
    // ends here without running static destructors underneath them.
    std::fflush(nullptr);
    std::_Exit(*ran);
}
