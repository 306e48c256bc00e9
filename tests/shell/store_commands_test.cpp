// The store's calls as the shell hands them over: answered, and their replies released, on the UI thread, also when
// the application is gone before the store has written its last document.
#include "shell/store_commands.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "storage/storage_fixtures.hpp"

namespace korvanel::shell {
namespace {

using webview::App;
using webview::AppHandle;
using webview::Window;

// An application whose posted work never runs, as after its end; its one plugin is the store.
class EndedApp final : public App {
public:
    Window* window(std::string_view) override { return nullptr; }
    std::vector<Window*> windows() override { return {}; }
    Result<Window*> create_window(const webview::WindowSettings&) override { return fail("no windows in tests"); }
    AppHandle handle() override { return AppHandle(nullptr); }
    webview::Plugin* plugin(std::string_view name) override { return name == kStorePluginName ? store.get() : nullptr; }

    std::unique_ptr<webview::Plugin> store = make_store_facility();
};

// Where a page's reply was answered and released: a real one holds a WebKit reply and a script context.
struct Seen {
    std::mutex mutex;
    std::vector<std::string> answers;
    std::vector<std::thread::id> threads;  // of each answer, then of the release
};

class WatchedSink final : public webview::Reply::Sink {
public:
    explicit WatchedSink(Seen& seen) : m_seen(seen) {}
    ~WatchedSink() override {
        std::lock_guard lock(m_seen.mutex);
        m_seen.threads.push_back(std::this_thread::get_id());
    }
    void deliver(Result<Json> result) override {
        std::lock_guard lock(m_seen.mutex);
        m_seen.answers.push_back(result ? result->dump() : "error: " + result.error());
        m_seen.threads.push_back(std::this_thread::get_id());
    }

private:
    Seen& m_seen;
};

// The writer thread answered the last writes and released their replies once the application's core was gone.
TEST(StoreCommands, TheLastWritesAreAnsweredAndReleasedOnTheUiThread) {
    storage::testing::TempFolder data;
    storage::testing::EnvironmentOverride environment{
        {"XDG_DATA_HOME", data.path().string()},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (data.path() / "no-bus").string()}};
    Seen seen;
    {
        EndedApp app;
        app.store->attach(app);
        Json args = {{"raw", "{\"notes\":[]}"}};
        const Arguments checked(args, "write_app_store", false);
        write_app_store(args, checked, app, webview::Reply(std::make_shared<WatchedSink>(seen)));
        // The application ends before the store began: the store writes what it holds as it ends.
        app.store.reset();
    }
    EXPECT_EQ(seen.answers, std::vector<std::string>{"null"});
    ASSERT_EQ(seen.threads.size(), 2u);
    for (const auto& thread : seen.threads) EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_TRUE(std::filesystem::exists(data.path() / "KORVANEL" / "store.json"));
}

}  // namespace
}  // namespace korvanel::shell
