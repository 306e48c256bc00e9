// The shortcut facility without an X11 display: the real xdg-desktop-portal on a private session
// bus, in front of the stand-in desktop of tests/platform/hotkey/portal/desktop.py.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/hotkey/hotkey.hpp"

extern char** environ;

namespace korvanel::hotkey {
namespace {

namespace fs = std::filesystem;

// KORVANEL_SOURCE_DIR must be a string literal, since the path is joined to it at compile time.
constexpr const char* kDesktopScript = KORVANEL_SOURCE_DIR "/tests/platform/hotkey/portal/desktop.py";
constexpr const char* kPortal = "/usr/libexec/xdg-desktop-portal";
// Used both in the portal's configuration and for direct calls, so it must be the name that the
// desktop script takes on the bus.
constexpr const char* kDesktopName = "org.freedesktop.impl.portal.desktop.korvanel";

const Shortcut kControlAltN{{.control = true, .alt = true}, Key::letter('n')};
const Shortcut kControlShiftK{{.control = true, .shift = true}, Key::letter('k')};

// A child process, ended with the test.
class Child {
public:
    Child() = default;
    // Copying is ruled out because two owners of one pid would signal and reap it twice.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // The source is left with pid 0, which stop() ignores, so the process survives the temporary
    // it was started in.
    Child(Child&& other) noexcept : m_pid(std::exchange(other.m_pid, 0)) {}
    Child& operator=(Child&& other) noexcept {
        // Without this check, a self-assignment would end the very process it is meant to keep.
        if (this != &other) {
            stop();
            m_pid = std::exchange(other.m_pid, 0);
        }
        return *this;
    }
    ~Child() { stop(); }

    // Starts `args` with `env` added; with `read_line`, waits for the first line it prints.
    static std::optional<Child> start(const std::vector<std::string>& args,
                                      const std::vector<std::pair<std::string, std::string>>& env,
                                      std::string* read_line = nullptr) {
        int fds[2] = {-1, -1};
        if (read_line != nullptr && pipe(fds) != 0) return std::nullopt;
        std::vector<std::string> environment;
        // The child gets the environment as it is now, including the bus address that the fixture
        // sets before starting the desktop and the portal.
        for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
        for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        // posix_spawn wants pointers to non-const characters, so argv points into a private copy
        // of the arguments.
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (auto& arg : copy) argv.push_back(arg.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (read_line != nullptr) {
            // The child's standard output becomes the pipe, which is where the awaited line is
            // read from.
            posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
            posix_spawn_file_actions_addclose(&actions, fds[0]);
        }
        // Set this variable to any value to see the children's error output when a test fails.
        if (std::getenv("KORVANEL_PORTAL_VERBOSE") == nullptr) {
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        Child child;
        // Unlike posix_spawnp, this does no PATH search, so args[0] has to be a path to the
        // program.
        const int spawned = posix_spawn(&child.m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's write end closed, a child that dies before printing gives end of file
        // and not an endless wait.
        if (read_line != nullptr) close(fds[1]);
        if (spawned != 0) {
            // The pid is unspecified after a failed spawn; clearing it keeps the destructor from
            // signalling some other process.
            child.m_pid = 0;
            if (read_line != nullptr) close(fds[0]);
            return std::nullopt;
        }
        // Blocks until a newline or end of file. A child that exits silently leaves the string
        // empty, which callers treat as a failed start.
        if (read_line != nullptr) {
            char c = 0;
            while (read(fds[0], &c, 1) == 1 && c != '\n') *read_line += c;
            close(fds[0]);
        }
        return child;
    }

    void stop() {
        // kill() with pid 0 would signal the whole process group of the test. The guard also makes
        // a second call harmless, as when the destructor follows TearDown.
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
};

// Blocks for at most five seconds. Any error gives null with its details dropped; otherwise the
// caller owns the reply and must unref it. A floating `parameters` is consumed by the call.
GVariant* call_sync(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
                    GVariant* parameters) {
    return g_dbus_connection_call_sync(bus, name, path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                       5000, nullptr, nullptr);
}

// Runs the loop until `done` holds or three seconds pass.
bool pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // The condition is tested before the deadline, so one that already holds succeeds without
    // turning the loop. The iteration does not block, so the deadline is still noticed when no
    // event comes.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

// For events that must not arrive: the desktop's signals travel through the portal first.
void settle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
}

// `absent` leaves only the bus. `without_shortcuts` runs the desktop and the portal but writes no
// file that names a GlobalShortcuts backend.
enum class Portal { running, without_shortcuts, absent };

// A test stops where its set-up was skipped or failed.
#define START(portal)                            \
    do {                                         \
        start(portal);                           \
        if (IsSkipped() || HasFailure()) return; \
    } while (0)

// A private session bus with the portal and the stand-in desktop on it.
class PortalSession : public ::testing::Test {
protected:
    // missing() marks the test as skipped or failed, but returning from here does not end the test
    // body; the START macro checks for that.
    void start(Portal portal) {
        for (const char* needed : {"/usr/bin/dbus-daemon", "/usr/bin/python3", kPortal}) {
            if (!fs::exists(needed)) return missing(std::string(needed) + " is needed");
        }
        // The process id keeps test programs that run at the same time out of each other's
        // directory.
        m_root = fs::temp_directory_path() / ("korvanel-portal-" + std::to_string(getpid()));
        fs::create_directories(m_root / "portals");
        // A bus that starts no service by itself: only what the test starts is on it.
        std::ofstream(m_root / "bus.conf") << "<busconfig><type>session</type><listen>unix:dir=" << m_root.string()
                                           << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                              "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>";
        // UseIn matches the XDG_CURRENT_DESKTOP given to the portal below, which is how the portal
        // picks this backend. The stream is a temporary, so the file is written and closed by the
        // end of the statement, before the portal starts.
        if (portal == Portal::running) {
            std::ofstream(m_root / "portals" / "korvanel.portal")
                << "[portal]\nDBusName=" << kDesktopName
                << "\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts\nUseIn=korvanel-test\n";
        }
        std::string address;
        // --nofork keeps the daemon in the spawned process, so the stored pid is the one to stop.
        // The address it prints on descriptor 1 is the line that Child::start reads.
        auto bus = Child::start({"/usr/bin/dbus-daemon", "--config-file=" + (m_root / "bus.conf").string(), "--nofork",
                                 "--print-address=1"},
                                {}, &address);
        if (!bus || address.empty()) return missing("dbus-daemon did not start");
        m_bus_daemon = std::move(*bus);
        // Must come before the first connection: g_bus_get_sync, the children started later and
        // the facility all find the private bus through it.
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (m_bus == nullptr) return missing("the private bus cannot be reached");
        if (portal == Portal::absent) return;

        std::string ready;
        // The bus starts no services, so the desktop has to be on it before the portal looks for a
        // backend; its "ready" line is the sign to go on.
        auto desktop = Child::start({"/usr/bin/python3", kDesktopScript}, {}, &ready);
        if (!desktop || ready != "ready") return missing("the stand-in desktop did not start (python3-gi is needed)");
        m_desktop = std::move(*desktop);
        auto xdp = Child::start({kPortal}, {{"XDG_DESKTOP_PORTAL_DIR", (m_root / "portals").string()},
                                            {"XDG_CURRENT_DESKTOP", "korvanel-test"}});
        if (!xdp) return missing("xdg-desktop-portal did not start");
        m_portal = std::move(*xdp);
        // A successful spawn shows only that the process exists. The portal can be called once it
        // owns its well-known name.
        if (!pump_until([this] { return has_owner("org.freedesktop.portal.Desktop"); })) {
            return missing("xdg-desktop-portal did not take its name");
        }
    }

    // Stops things in the reverse order of their start. It also runs after a set-up that was cut
    // short, where some children have no pid and the bus or the directory may be unset.
    void TearDown() override {
        m_portal.stop();
        m_desktop.stop();
        // Released before the daemon stops, because a connection from g_bus_get_sync ends the
        // process by default when its bus goes away. GLib also shares that connection while it is
        // referenced, so a kept reference would give the next test the old bus.
        if (m_bus != nullptr) g_object_unref(m_bus);
        m_bus_daemon.stop();
        std::error_code ignored;
        // The overload with an error code does not throw, so leftovers in the directory cannot
        // fail a test.
        if (!m_root.empty()) fs::remove_all(m_root, ignored);
    }

    void missing(const std::string& what) {
        // CI has every package of tools/setup: there a missing piece is a failure, not a skip.
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") {
            FAIL() << what;
        } else {
            GTEST_SKIP() << what;
        }
    }

    bool has_owner(const char* name) {
        GVariant* reply = call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", name));
        // No reply counts as no owner, so the polling in start() simply tries again.
        if (reply == nullptr) return false;
        // GVariant stores a "b" as a gboolean, which is an int; a C++ bool would be too small for
        // the write.
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned != FALSE;
    }

    // Goes straight to the desktop and not through the portal. The caller owns the reply, which is
    // null on failure.
    GVariant* control(const char* method, GVariant* parameters = nullptr) {
        return call_sync(m_bus, kDesktopName, "/org/korvanel/TestDesktop", "org.korvanel.TestDesktop", method,
                         parameters);
    }

    // The desktop keeps this answer for the bind requests that follow, so it must be set before
    // registering.
    void answer_with(const std::string& answer) {
        GVariant* reply = control("SetAnswer", g_variant_new("(s)", answer.c_str()));
        ASSERT_NE(reply, nullptr);
        g_variant_unref(reply);
    }

    // How many open sessions the desktop told.
    unsigned tell(const char* method, const std::string& id) {
        GVariant* reply = control(method, g_variant_new("(s)", id.c_str()));
        // 0 thus means either that no open session was told or that the call failed.
        if (reply == nullptr) return 0;
        guint32 told = 0;
        g_variant_get(reply, "(u)", &told);
        g_variant_unref(reply);
        return told;
    }
    unsigned press(const std::string& id = "control+alt+n") { return tell("Press", id); }
    unsigned release(const std::string& id = "control+alt+n") { return tell("Release", id); }

    nlohmann::json sessions() {
        GVariant* reply = control("State");
        if (reply == nullptr) return nlohmann::json::array();
        const char* text = nullptr;
        // "&s" borrows the text from the reply, so it must be parsed before the reply is released.
        g_variant_get(reply, "(&s)", &text);
        auto state = nlohmann::json::parse(text);
        g_variant_unref(reply);
        return state;
    }

    // The desktop keeps closed sessions in its list and marks them, so sessions() also shows what
    // was opened earlier in the test.
    nlohmann::json open_sessions() {
        auto open = nlohmann::json::array();
        for (const auto& session : sessions()) {
            if (!session["closed"].get<bool>()) open.push_back(session);
        }
        return open;
    }

    // The handler points back to this object. As a fixture member it outlives the facility, which
    // is local to the test body.
    struct Recorder {
        std::vector<KeyState> states;
        Handler handler() {
            return [this](KeyState state, std::uint32_t) { states.push_back(state); };
        }
    };

    fs::path m_root;
    Child m_bus_daemon;
    Child m_desktop;
    Child m_portal;
    GDBusConnection* m_bus = nullptr;
    Recorder recorder;
};

TEST_F(PortalSession, BindsTheShortcutAsThePreferredTriggerAndReportsPressAndRelease) {
    START(Portal::running);
    GlobalShortcut facility;
    // This form returns before the desktop has answered. The completion callback is empty because
    // the test watches the desktop's own list instead.
    facility.register_shortcut(kControlAltN, "Быстрая заметка", recorder.handler(), [](Result<void>) {});
    // A session appears before its shortcuts are bound, so both are awaited; the emptiness check
    // also guards the [0].
    ASSERT_TRUE(pump_until([this] { return !open_sessions().empty() && !open_sessions()[0]["shortcuts"].empty(); }));
    const auto open = open_sessions();
    ASSERT_EQ(open.size(), 1U);
    EXPECT_EQ(open[0]["shortcuts"], nlohmann::json::parse(R"([{"id": "control+alt+n", "description": "Быстрая заметка",
        "preferred_trigger": "CTRL+ALT+n", "trigger": "CTRL+ALT+n"}])"));

    // The desktop knows of the binding before the facility does; this lets the answer travel back
    // before the first press.
    settle();
    EXPECT_EQ(press(), 1U);
    EXPECT_EQ(release(), 1U);
    ASSERT_TRUE(pump_until([this] { return recorder.states.size() >= 2; }));
    EXPECT_EQ(recorder.states, (std::vector{KeyState::pressed, KeyState::released}));
    // Unlike on X11, a press through the portal leaves the time at 0.
    EXPECT_EQ(facility.last_press_time(), 0U);
}

TEST_F(PortalSession, TheWaitingFormAnswersOnceTheDesktopHasBound) {
    START(Portal::running);
    GlobalShortcut facility;
    const auto registered = facility.register_shortcut(kControlAltN, recorder.handler());
    EXPECT_TRUE(registered) << (registered ? "" : registered.error());
    // No pumping before this check: when the waiting form returns, the session must already be
    // open and bound.
    ASSERT_EQ(open_sessions().size(), 1U);
    EXPECT_EQ(open_sessions()[0]["shortcuts"].size(), 1U);
}

TEST_F(PortalSession, TriggersOfEveryKindAreWrittenInThePortalsNotation) {
    START(Portal::running);
    // Modifiers are in capitals and joined by '+', while the key is a keysym name: "space" and "w"
    // in lower case, "F13" as it stands.
    const std::pair<Shortcut, const char*> cases[] = {
        {{{.control = true, .alt = true}, Key::digit(5)}, "CTRL+ALT+5"},
        {{{.control = true}, Key::space()}, "CTRL+space"},
        {{{}, Key::function(13)}, "F13"},
        {{{.control = true, .shift = true}, Key::letter('w')}, "CTRL+SHIFT+w"},
    };
    GlobalShortcut facility;
    for (const auto& [shortcut, trigger] : cases) {
        SCOPED_TRACE(trigger);
        const auto registered = facility.register_shortcut(shortcut, recorder.handler());
        ASSERT_TRUE(registered) << registered.error();
        bool found = false;
        // Looks through all open sessions, so the test does not depend on whether shortcuts share
        // one.
        for (const auto& session : open_sessions()) {
            for (const auto& bound : session["shortcuts"]) found = found || bound["preferred_trigger"] == trigger;
        }
        EXPECT_TRUE(found);
    }
}

TEST_F(PortalSession, ADesktopThatBindsAnotherTriggerStillCountsAsRegistered) {
    START(Portal::running);
    // Makes the desktop bind LOGO+q in place of the preferred CTRL+ALT+n.
    answer_with("change:LOGO+q");
    GlobalShortcut facility;
    const auto registered = facility.register_shortcut(kControlAltN, recorder.handler());
    ASSERT_TRUE(registered) << registered.error();
    EXPECT_EQ(open_sessions()[0]["shortcuts"][0]["trigger"], "LOGO+q");
    // The desktop reports the presses of its own trigger under the shortcut's id.
    press();
    release();
    ASSERT_TRUE(pump_until([this] { return recorder.states.size() >= 2; }));
    EXPECT_EQ(recorder.states, (std::vector{KeyState::pressed, KeyState::released}));
}

TEST_F(PortalSession, ARefusalOrAFailureIsTheDesktopsTextAndHoldsNothing) {
    START(Portal::running);
    // A refusal has its own text, while "fail" and "drop" lead to the same one.
    const std::pair<const char*, const char*> cases[] = {
        {"refuse", "the desktop refused shortcut Control+Alt+N"},
        {"fail", "the desktop did not bind shortcut Control+Alt+N"},
        {"drop", "the desktop did not bind shortcut Control+Alt+N"},
    };
    // One facility serves all rounds, so a registration left behind by a failed attempt would show
    // up as "already registered" in the next.
    GlobalShortcut facility;
    for (const auto& [answer, text] : cases) {
        SCOPED_TRACE(answer);
        answer_with(answer);
        const auto registered = facility.register_shortcut(kControlAltN, recorder.handler());
        ASSERT_FALSE(registered);
        EXPECT_EQ(registered.error(), text);
        // The session may close a little after the error is returned, hence the wait.
        ASSERT_TRUE(pump_until([this] { return open_sessions().empty(); })) << open_sessions().dump();
    }
    // Nothing was left registered: the next attempt is a new one, and it can succeed.
    answer_with("accept");
    EXPECT_TRUE(facility.register_shortcut(kControlAltN, recorder.handler()));
}

TEST_F(PortalSession, AHeldShortcutActsOnce) {
    START(Portal::running);
    GlobalShortcut facility;
    ASSERT_TRUE(facility.register_shortcut(kControlAltN, recorder.handler()));
    // Some desktops repeat the activation while the key is held.
    press();
    press();
    press();
    release();
    release();
    ASSERT_TRUE(pump_until([this] { return recorder.states.size() >= 2; }));
    // Gives the surplus presses and releases time to arrive, so the comparison proves they were
    // folded into one pair.
    settle();
    EXPECT_EQ(recorder.states, (std::vector{KeyState::pressed, KeyState::released}));
    // A second full press shows that the release ended the hold, bringing the count from 2 to 4.
    press();
    release();
    ASSERT_TRUE(pump_until([this] { return recorder.states.size() >= 4; }));
    EXPECT_EQ(recorder.states.size(), 4U);
}

// Runs the loop for `duration`, whatever arrives.
void pump_for(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
}

TEST_F(PortalSession, APressWhoseReleaseWasLostActsAgainAfterAFewSeconds) {
    START(Portal::running);
    GlobalShortcut facility;
    ASSERT_TRUE(facility.register_shortcut(kControlAltN, recorder.handler()));
    press();
    ASSERT_TRUE(pump_until([this] { return recorder.states.size() == 1; }));
    // No release comes: a press right away is still the held key, one a few seconds later a new press.
    press();
    settle();
    EXPECT_EQ(recorder.states.size(), 1U);
    // Together with the settle() before it, this puts about 3.5 seconds between the second press
    // and the third, enough for the hold to count as over.
    pump_for(std::chrono::milliseconds(3200));
    press();
    ASSERT_TRUE(pump_until([this] { return recorder.states.size() == 2; }));
    // Two presses with no release between them: the facility does not make up the lost one.
    EXPECT_EQ(recorder.states, (std::vector{KeyState::pressed, KeyState::pressed}));
}

TEST_F(PortalSession, ASessionTheDesktopClosesIsRegisteredAgain) {
    START(Portal::running);
    GlobalShortcut facility;
    ASSERT_TRUE(facility.register_shortcut(kControlAltN, recorder.handler()));
    const auto first = open_sessions();
    ASSERT_EQ(first.size(), 1U);
    GVariant* closed = control("CloseSessions");
    ASSERT_NE(closed, nullptr);
    g_variant_unref(closed);
    // The loop has not been turned since the close, so no new session is there yet to be told.
    EXPECT_EQ(press(), 0U);
    // A different handle proves that this is a new session and not the old one, and it must have
    // its shortcut bound as well.
    ASSERT_TRUE(pump_until([&] {
        const auto open = open_sessions();
        return open.size() == 1 && open[0]["handle"] != first[0]["handle"] && !open[0]["shortcuts"].empty();
    }));
    EXPECT_EQ(open_sessions()[0]["shortcuts"][0]["id"], "control+alt+n");
    EXPECT_EQ(press(), 1U);
    release();
    ASSERT_TRUE(pump_until([this] { return recorder.states.size() >= 2; }));
    EXPECT_EQ(recorder.states, (std::vector{KeyState::pressed, KeyState::released}));
}

TEST_F(PortalSession, UnregisteringClosesTheSessionAndNoPressArrivesAfterIt) {
    START(Portal::running);
    GlobalShortcut facility;
    ASSERT_TRUE(facility.register_shortcut(kControlAltN, recorder.handler()));
    ASSERT_TRUE(facility.unregister_all());
    // The handler is gone at once, even before the session has closed.
    press();
    release();
    // unregister_all() returns before the desktop has closed the session, so the close is awaited
    // here.
    ASSERT_TRUE(pump_until([this] { return open_sessions().empty(); }));
    settle();
    EXPECT_TRUE(recorder.states.empty());
}

TEST_F(PortalSession, ANewShortcutUnbindsTheOldOneAndTheSameOneKeepsItsBinding) {
    START(Portal::running);
    GlobalShortcut facility;
    ASSERT_TRUE(facility.register_shortcut(kControlAltN, recorder.handler()));
    // The handle identifies the session, so comparing it later tells a kept binding from a new
    // one.
    const auto first = open_sessions()[0]["handle"];

    // Registering the unchanged shortcut again, as every page load does, asks the desktop nothing.
    ASSERT_TRUE(facility.unregister_all());
    ASSERT_TRUE(facility.register_shortcut(kControlAltN, recorder.handler()));
    settle();
    // Counts closed sessions too: a size of 1 proves that no second session was opened and closed
    // in between.
    ASSERT_EQ(sessions().size(), 1U);
    EXPECT_EQ(open_sessions()[0]["handle"], first);

    ASSERT_TRUE(facility.unregister_all());
    ASSERT_TRUE(facility.register_shortcut(kControlShiftK, recorder.handler()));
    // The new session is already bound at this point; the wait is for the old one to close.
    ASSERT_TRUE(pump_until([this] { return open_sessions().size() == 1; }));
    const auto open = open_sessions();
    EXPECT_NE(open[0]["handle"], first);
    EXPECT_EQ(open[0]["shortcuts"][0]["id"], "control+shift+k");
    EXPECT_EQ(open[0]["shortcuts"][0]["preferred_trigger"], "CTRL+SHIFT+k");

    // The old id reaches no session, the new one exactly one.
    EXPECT_EQ(press("control+alt+n"), 0U);
    EXPECT_EQ(press("control+shift+k"), 1U);
    ASSERT_TRUE(pump_until([this] { return recorder.states.size() >= 1; }));
    EXPECT_EQ(recorder.states, (std::vector{KeyState::pressed}));
}

TEST_F(PortalSession, RegisteringTheSameShortcutTwiceIsRefused) {
    START(Portal::running);
    GlobalShortcut facility;
    ASSERT_TRUE(facility.register_shortcut(kControlAltN, recorder.handler()));
    // The refusal has the same text as on X11, so callers need not know which way the shortcut was
    // registered.
    const auto again = facility.register_shortcut(kControlAltN, recorder.handler());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "shortcut Control+Alt+N is already registered");
}

TEST_F(PortalSession, AReplacedRegistrationStillWaitingIsAnsweredAndLeavesNoSession) {
    START(Portal::running);
    GlobalShortcut facility;
    // Empty until the callback runs, which tells "not answered yet" from "answered with an error".
    std::optional<Result<void>> first;
    facility.register_shortcut(kControlAltN, "", recorder.handler(), [&first](Result<void> r) { first = r; });
    // Comes right after the request, with no turn of the loop between, so the first registration
    // is still waiting.
    ASSERT_TRUE(facility.unregister_all());
    ASSERT_TRUE(facility.register_shortcut(kControlShiftK, recorder.handler()));
    ASSERT_TRUE(pump_until([&first] { return first.has_value(); }));
    ASSERT_FALSE(*first);
    // The waiting caller gets an error and is not left without an answer.
    EXPECT_EQ(first->error(), "shortcut Control+Alt+N was unregistered before the desktop answered");
    ASSERT_TRUE(pump_until([this] { return open_sessions().size() == 1; }));
    // Time for a late session of the first registration to appear, which the count below would
    // then show.
    settle();
    ASSERT_EQ(open_sessions().size(), 1U);
    EXPECT_EQ(open_sessions()[0]["shortcuts"][0]["id"], "control+shift+k");
}

TEST_F(PortalSession, WithoutAPortalTheTextSaysSo) {
    // The bus itself works here, which separates this text from the one for a missing bus.
    START(Portal::absent);
    GlobalShortcut facility;
    const auto registered = facility.register_shortcut(kControlAltN, recorder.handler());
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error(), "global shortcuts are not available in this session: no desktop portal is running");
}

TEST_F(PortalSession, APortalWithoutShortcutsSaysItOffersNone) {
    // The portal owns its name but has no backend for shortcuts, so the text differs from that for
    // a missing portal.
    START(Portal::without_shortcuts);
    GlobalShortcut facility;
    const auto registered = facility.register_shortcut(kControlAltN, recorder.handler());
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error(), "global shortcuts are not available in this session: the desktop portal offers none");
}

// Uses no fixture, so it runs without the daemon, Python or the portal installed.
TEST(PortalWithoutBus, WithoutASessionBusTheTextSaysSo) {
    // No socket exists at this path, so connecting fails. The fixture's start() sets its own
    // address, so this value does not carry over into its tests.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvanel-no-bus", 1);
    GlobalShortcut facility;
    const auto registered = facility.register_shortcut(kControlAltN, [](KeyState, std::uint32_t) {});
    ASSERT_FALSE(registered);
    EXPECT_EQ(registered.error(),
              "global shortcuts are not available in this session: no session bus reaches the desktop portal");
}

}  // namespace
}  // namespace korvanel::hotkey
