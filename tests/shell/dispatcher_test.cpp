// The command table as a page meets it: names, argument kinds and their error texts, one answer per call.
#include "shell/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/webview/shell.hpp"

namespace korvanel::shell {
namespace {

using webview::App;
using webview::AppHandle;
using webview::Window;

class FakeWindow final : public Window {
public:
    const std::string& label() const override { return m_label; }
    Result<void> show() override { return {}; }
    Result<void> focus(std::uint32_t) override { return {}; }
    Result<void> close() override { return {}; }
    Result<void> set_icon(const webview::Icon&) override { return {}; }
    bool is_visible() const override { return true; }

private:
    std::string m_label = "main";
};

class FakeApp final : public App {
public:
    Window* window(std::string_view) override { return nullptr; }
    std::vector<Window*> windows() override { return {}; }
    Result<Window*> create_window(const webview::WindowSettings&) override { return fail("no windows in tests"); }
    AppHandle handle() override { return AppHandle(nullptr); }
    webview::Plugin* plugin(std::string_view) override { return nullptr; }
};

// Records every answer, from whichever thread gives it.
class Answers {
public:
    webview::Reply reply() { return webview::Reply(std::make_shared<Sink>(*this)); }

    std::vector<Result<Json>> wait_for(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_answers.size() >= count; });
        return m_answers;
    }

private:
    class Sink final : public webview::Reply::Sink {
    public:
        explicit Sink(Answers& answers) : m_answers(answers) {}
        void deliver(Result<Json> result) override {
            std::lock_guard lock(m_answers.m_mutex);
            m_answers.m_answers.push_back(std::move(result));
            m_answers.m_changed.notify_all();
        }

    private:
        Answers& m_answers;
    };

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Result<Json>> m_answers;
};

struct Outcome {
    bool handled = false;
    std::vector<Result<Json>> answers;
};

Outcome call(const std::string& name, const std::string& args_json, bool bytes_payload = false) {
    FakeApp app;
    FakeWindow window;
    Answers answers;
    Outcome outcome;
    {
        webview::Invocation invocation{name, Json::parse(args_json), bytes_payload, app, window, answers.reply()};
        outcome.handled = invoke_handler(invocation);
        if (!outcome.handled) invocation.reply.resolve("released");
    }
    outcome.answers = answers.wait_for(1);
    return outcome;
}

TEST(Dispatcher, KnowsExactlyItsCommandsInTableOrder) {
    const std::vector<std::string_view> expected{"app_ready",
                                                 "open_url",
                                                 "read_app_store",
                                                 "write_app_store",
                                                 "save_local_blob",
                                                 "read_local_blob",
                                                 "delete_local_blob",
                                                 "read_install_theme",
                                                 "open_quick_window",
                                                 "quick_window_ready",
                                                 "close_quick_window",
                                                 "quick_field_focused",
                                                 "register_quick_shortcut",
                                                 "read_clipboard_files",
                                                 "http_request",
                                                 "fetch_binary",
                                                 "upload_image",
                                                 "upload_file",
                                                 "stream_events",
                                                 "install_update"};
    EXPECT_EQ(command_names(), expected);
}

TEST(Dispatcher, NamesThatDifferByCaseOrBlanksAreNotCommands) {
    for (const char* name : {"Open_url", "open_url ", " open_url", "OPEN_URL", "open", "open_url_", ""}) {
        EXPECT_FALSE(call(name, R"({"url":"https://x"})").handled) << '"' << name << '"';
    }
}

TEST(Dispatcher, ArgumentErrorsNameTheFirstUnreadableArgument) {
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    };
    const std::string missing_url =
        "invalid args `url` for command `open_url`: command open_url missing required key url";
    const Case cases[] = {
        {"open_url", "{}", "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {"open_url", R"({"url":null})",
         "invalid args `url` for command `open_url`: invalid type: null, expected a string"},
        {"open_url", R"({"url":5})",
         "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
        {"open_url", R"({"url":["a"]})",
         "invalid args `url` for command `open_url`: invalid type: sequence, expected a string"},
        {"write_app_store", R"({"raw":{"a":1}})",
         "invalid args `raw` for command `write_app_store`: invalid type: map, expected a string"},
        {"save_local_blob", R"({"contentType":"image/png","bytes":[]})",
         "invalid args `kind` for command `save_local_blob`: command save_local_blob missing required key kind"},
        {"save_local_blob", R"({"kind":"file","id":"a","contentType":"x","bytes":[1,256]})",
         "invalid args `bytes` for command `save_local_blob`: invalid value: integer `256`, expected u8"},
        {"save_local_blob", R"({"kind":"file","id":"a","contentType":"x","bytes":[-1]})",
         "invalid args `bytes` for command `save_local_blob`: invalid value: integer `-1`, expected u8"},
        {"save_local_blob", R"({"kind":"file","id":"a","contentType":"x","bytes":[1.5]})",
         "invalid args `bytes` for command `save_local_blob`: invalid type: floating point `1.5`, expected u8"},
        {"save_local_blob", R"({"kind":"file","id":"a","contentType":"x","bytes":"AAEC"})",
         "invalid args `bytes` for command `save_local_blob`: invalid type: string \"AAEC\", expected a sequence"},
        {"register_quick_shortcut", R"({"accelerator":true})",
         "invalid args `accelerator` for command `register_quick_shortcut`: invalid type: boolean `true`, expected a "
         "string"},
    };
    for (const auto& c : cases) {
        auto outcome = call(c.command, c.args);
        ASSERT_TRUE(outcome.handled) << c.command;
        ASSERT_EQ(outcome.answers.size(), 1u) << c.command;
        ASSERT_FALSE(outcome.answers[0].has_value()) << c.command << ' ' << c.args;
        EXPECT_EQ(outcome.answers[0].error(), c.error) << c.args;
    }
}

TEST(Dispatcher, ABytesPayloadIsRefusedForTheFirstArgument) {
    auto outcome = call("write_app_store", "{}", true);
    ASSERT_EQ(outcome.answers.size(), 1u);
    EXPECT_EQ(outcome.answers[0].error(),
              "invalid args `raw` for command `write_app_store`: command write_app_store expected a value for key raw "
              "but the IPC call used a bytes payload");
}

TEST(Dispatcher, TaskArgumentErrorsArriveAsTheTasksOnlyAnswer) {
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    };
    const Case cases[] = {
        {"http_request", R"({"method":"GET","url":"https://x","headers":{}})",
         "invalid args `headers` for command `http_request`: invalid type: map, expected a sequence"},
        {"http_request", R"({"url":"https://x","headers":[]})",
         "invalid args `method` for command `http_request`: command http_request missing required key method"},
        {"http_request", R"({"method":"GET","url":"https://x","headers":[],"body":7})",
         "invalid args `body` for command `http_request`: invalid type: integer `7`, expected a string"},
        {"upload_image", R"({"url":"https://x","token":"t","name":"n","bytes":[1],"id":3})",
         "invalid args `id` for command `upload_image`: invalid type: integer `3`, expected a string"},
        {"fetch_binary", R"({"url":"https://x","headers":[],"bytesEncoding":"hex"})",
         "invalid args `bytesEncoding` for command `fetch_binary`: unknown variant `hex`, expected `base64`"},
        {"fetch_binary", R"({"url":"https://x","headers":[],"bytesEncoding":true})",
         "invalid args `bytesEncoding` for command `fetch_binary`: invalid type: boolean `true`, expected a string"},
        {"stream_events", R"({"url":"https://x","token":"t"})",
         "invalid args `runId` for command `stream_events`: command stream_events missing required key runId"},
        {"install_update", R"({"url":"https://x","app":"ignored","window":"ignored"})",
         "invalid args `version` for command `install_update`: command install_update missing required key version"},
    };
    for (const auto& c : cases) {
        auto outcome = call(c.command, c.args);
        ASSERT_TRUE(outcome.handled) << c.command;
        ASSERT_EQ(outcome.answers.size(), 1u) << c.command;
        ASSERT_FALSE(outcome.answers[0].has_value()) << c.args;
        EXPECT_EQ(outcome.answers[0].error(), c.error) << c.args;
    }
}

// A caller that does not ask for base64 is served as before; the one that asks passes on to the URL rule.
TEST(Dispatcher, FetchBinaryTakesItsBytesEncodingAsAnOptionalLastArgument) {
    for (const char* args :
         {R"({"url":"https://x","headers":[]})", R"({"url":"https://x","headers":[],"bytesEncoding":null})",
          R"({"url":"https://x","headers":[],"bytesEncoding":"base64"})"}) {
        auto outcome = call("fetch_binary", args);
        ASSERT_EQ(outcome.answers.size(), 1u) << args;
        ASSERT_FALSE(outcome.answers[0].has_value()) << args;
        EXPECT_EQ(outcome.answers[0].error(), "unsupported url") << args;
    }
}

}  // namespace
}  // namespace korvanel::shell
