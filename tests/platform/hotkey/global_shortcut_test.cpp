// The X11 shortcut facility against a private Xvfb server, with keys pressed by xdotool.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/hotkey/hotkey.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#define XK_CYRILLIC
#include <X11/keysym.h>

// Starts one Xvfb server for the process, points the environment at it before GTK initialises, and
// drives GlobalShortcut with key events that xdotool sends to that server. A typical test
// registers a shortcut with its Recorder's handler, sends keys, turns the GLib main loop so the
// events come in, and then compares the recorded states. OtherClient stands on its own connection,
// either to hold a combination beforehand or to probe whether one is still grabbed. Keyboard state
// lives in the shared server, so a test that switches a lock on or remaps a key has to put it
// back.
extern char** environ;

namespace korvanel::hotkey {
namespace {

// The shell that std::system starts does the lookup with its own `command -v`; status 0 means the
// program was found.
bool on_path(const char* program) {
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// One Xvfb server for the whole program, since GTK can be initialised only once per process.
class XServer : public ::testing::Environment {
public:
    // A problem is recorded rather than asserted, so tests that need no server still run and the
    // fixture can choose between skipping and failing.
    void SetUp() override {
        if (!on_path("Xvfb") || !on_path("xdotool")) {
            m_problem = "Xvfb and xdotool are needed";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            m_problem = "no pipe";
            return;
        }
        // With -displayfd, Xvfb picks a free display itself and writes its number and a newline to
        // this descriptor. No display number is fixed here, and reading the line also waits until
        // the server is up. The child inherits the write end because pipe() does not mark it
        // close-on-exec.
        const std::string fd_text = std::to_string(fds[1]);
        std::vector<std::string> args{"Xvfb", "-displayfd", fd_text, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        // argv points into the strings of args, so args must stay unchanged until the spawn. The
        // list has to end with a null pointer.
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent's copy of the write end must go before the read: if Xvfb exits without
        // writing, the read sees end of file instead of waiting forever.
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            m_problem = "Xvfb did not start";
            return;
        }
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            m_problem = "Xvfb gave no display number";
            return;
        }
        // These must be set before gtk_init_check, which reads them. A number of 7 gives DISPLAY
        // ":7", which xdotool and XOpenDisplay(nullptr) then use too.
        setenv("DISPLAY", (":" + number).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("GDK_BACKEND", "x11", 1);
        if (!gtk_init_check(nullptr, nullptr)) m_problem = "GTK could not open the display";
    }

    void TearDown() override {
        if (m_pid > 0) {
            // Waiting after the signal reaps the child, so the server is gone before the program
            // ends.
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    const std::string& problem() const { return m_problem; }

private:
    pid_t m_pid = 0;
    // Empty means the server and GTK are usable; otherwise it is the text shown with the skip or
    // failure.
    std::string m_problem;
};

// Owned by GoogleTest once added.
XServer* const g_server = static_cast<XServer*>(::testing::AddGlobalTestEnvironment(new XServer));

// unique_ptr calls this only for a non-null pointer, so a display that failed to open needs no
// check.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Another X client, as another program that holds or wants a key combination.
class OtherClient {
public:
    OtherClient() : m_display(XOpenDisplay(nullptr)) {}

    // XGrabKey reports a conflict not by its result but as an error event that arrives later. The
    // XSync waits for the server's reply while on_error is still installed, so the flag is final
    // when it is read.
    bool grab(KeySym keysym, unsigned int modifiers) {
        Display* x = m_display.get();
        if (x == nullptr) return false;
        failed_flag() = false;
        // Xlib's default handler ends the process on an error. The handler is process-wide, so the
        // previous one is put back for GTK's own connection.
        XErrorHandler previous = XSetErrorHandler(&OtherClient::on_error);
        XGrabKey(x, XKeysymToKeycode(x, keysym), modifiers, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync);
        XSync(x, False);
        XSetErrorHandler(previous);
        return !failed_flag();
    }

    // Num Lock has no fixed modifier bit in X; the keyboard map says which one it uses.
    unsigned int num_lock() const { return m_display ? XkbKeysymToModifiers(m_display.get(), XK_Num_Lock) : 0; }

private:
    // Xlib's handler is a plain function without user data, so the result has to pass through
    // static storage.
    static bool& failed_flag() {
        static bool failed = false;
        return failed;
    }
    static int on_error(Display*, XErrorEvent*) {
        failed_flag() = true;
        return 0;
    }
    // The server drops a client's grabs when its connection closes, so a grab lasts as long as
    // this object.
    DisplayPtr m_display;
};

void xdotool(const std::string& arguments) {
    const std::string command = "xdotool " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void pump_for(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
}

// Runs the GTK loop until `done` holds or two seconds pass, then a little longer for stray events.
void pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    // The extra time lets a surplus event arrive and spoil an exact comparison, where stopping at
    // the expected count would hide it.
    pump_for(std::chrono::milliseconds(150));
}

// For events that must not arrive: xdotool has sent its keys by the time it ends, so a short wait
// lets every resulting event in.
void settle() { pump_for(std::chrono::milliseconds(400)); }

struct Recorder {
    std::vector<KeyState> states;
    std::uint32_t last_time = 0;
    // The handler keeps a pointer to this Recorder, which must therefore stay in place while the
    // shortcut can fire.
    Handler handler() {
        return [this](KeyState state, std::uint32_t time) {
            states.push_back(state);
            last_time = time;
        };
    }
    int presses() const { return static_cast<int>(std::count(states.begin(), states.end(), KeyState::pressed)); }
};

const Shortcut kControlAltN{{.control = true, .alt = true}, Key::letter('n')};

class GlobalShortcutTest : public ::testing::Test {
protected:
    // A skip or failure here keeps the test body from running. The members are built earlier, so
    // GlobalShortcut is constructed even without a server.
    void SetUp() override {
        // Under CI=true a missing capability fails the run instead of skipping these cases.
        if (g_server->problem().empty()) return;
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string_view(ci) == "true") FAIL() << g_server->problem();
        GTEST_SKIP() << g_server->problem();
    }
    GlobalShortcut facility;
    Recorder recorder;
};

TEST(ShortcutNames, DescribeNamesModifiersAndKey) {
    struct Case {
        Shortcut shortcut;
        const char* text;
    };
    const Case cases[] = {
        {kControlAltN, "Control+Alt+N"},
        {{{.control = true, .shift = true}, Key::letter('w')}, "Control+Shift+W"},
        {{{}, Key::function(13)}, "F13"},
        {{{.control = true}, Key::space()}, "Control+Space"},
        {{{.control = true, .alt = true}, Key::digit(5)}, "Control+Alt+5"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shortcut.describe(), c.text);
}

TEST_F(GlobalShortcutTest, PressAndReleaseReachTheHandlerOnceEach) {
    ASSERT_TRUE(facility.register_shortcut(kControlAltN, recorder.handler()));
    xdotool("key ctrl+alt+n");
    pump_until([&] { return recorder.states.size() >= 2; });
    EXPECT_EQ(recorder.states, (std::vector{KeyState::pressed, KeyState::released}));
    // Time 0 is CurrentTime in X and names no event, so a real press must leave another value.
    EXPECT_NE(facility.last_press_time(), 0U);
}

TEST_F(GlobalShortcutTest, OtherCombinationsDoNotReachTheHandler) {
    ASSERT_TRUE(facility.register_shortcut(kControlAltN, recorder.handler()));
    // Near misses: Alt missing, Control missing, Shift added, another letter, and no modifiers.
    xdotool("key ctrl+n alt+n ctrl+alt+shift+n ctrl+alt+m n");
    settle();
    EXPECT_TRUE(recorder.states.empty());
}

TEST_F(GlobalShortcutTest, AHeldShortcutActsOnce) {
    ASSERT_TRUE(facility.register_shortcut(kControlAltN, recorder.handler()));
    // Longer than the server's auto-repeat delay, so repeats arrive while the key is down.
    xdotool("keydown ctrl+alt+n sleep 1.2 keyup n keyup ctrl+alt");
    pump_until([&] { return recorder.states.size() >= 2; });
    EXPECT_EQ(recorder.states, (std::vector{KeyState::pressed, KeyState::released}));
}

// An X key grab matches the exact modifier state. With Num Lock on, Control+Alt+N arrives with one
// more bit set, so a grab of the plain combination alone would miss it.
TEST_F(GlobalShortcutTest, LockModifiersDoNotStopTheShortcut) {
    ASSERT_TRUE(facility.register_shortcut(kControlAltN, recorder.handler()));
    const char* locks[] = {"Num_Lock", "Caps_Lock"};
    for (const char* lock : locks) {
        SCOPED_TRACE(lock);
        recorder.states.clear();
        xdotool(std::string("key ") + lock);
        xdotool("key ctrl+alt+n");
        pump_until([&] { return recorder.presses() >= 1; });
        // The second tap switches the lock off again, before the check, so the next round starts
        // without it.
        xdotool(std::string("key ") + lock);
        EXPECT_EQ(recorder.presses(), 1);
    }
}

TEST_F(GlobalShortcutTest, ACombinationHeldElsewhereIsRefusedAndLeavesNothingGrabbed) {
    OtherClient other;
    struct Case {
        const char* what;
        unsigned int extra;
    };
    // Each round blocks just one lock variant, so the refusal must also come when the plain
    // combination is free.
    const Case cases[] = {{"plain", 0}, {"with Num Lock", other.num_lock()}, {"with Caps Lock", LockMask}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            OtherClient holder;
            ASSERT_TRUE(holder.grab(XK_n, ControlMask | Mod1Mask | c.extra));
            const auto registered = facility.register_shortcut(kControlAltN, recorder.handler());
            ASSERT_FALSE(registered);
            EXPECT_EQ(registered.error(), "shortcut Control+Alt+N is already taken by another program");
        }
        // With the holder gone, every combination is free: the ones granted before the refusal were given back.
        OtherClient probe;
        const unsigned int num_lock = other.num_lock();
        // The four lock states: none, Caps, Num and both. The probe's grabs end with it, which
        // frees the keys for the next round's holder.
        for (const unsigned int locks : {0U, unsigned{LockMask}, num_lock, LockMask | num_lock}) {
            EXPECT_TRUE(probe.grab(XK_n, ControlMask | Mod1Mask | locks)) << "locks " << locks;
        }
    }
}

TEST_F(GlobalShortcutTest, UnregisterAllReleasesTheKeysAndTheHandler) {
    ASSERT_TRUE(facility.register_shortcut(kControlAltN, recorder.handler()));
    {
        // Shows that the grab exists first; without this, the final probe would succeed even if
        // nothing had ever been grabbed.
        OtherClient probe;
        EXPECT_FALSE(probe.grab(XK_n, ControlMask | Mod1Mask));
    }
    ASSERT_TRUE(facility.unregister_all());
    xdotool("key ctrl+alt+n");
    settle();
    EXPECT_TRUE(recorder.states.empty());
    OtherClient probe;
    EXPECT_TRUE(probe.grab(XK_n, ControlMask | Mod1Mask));
}

TEST_F(GlobalShortcutTest, RegisteringTheSameShortcutTwiceIsRefused) {
    ASSERT_TRUE(facility.register_shortcut(kControlAltN, recorder.handler()));
    // X accepts a repeated grab from the same client, so the duplicate has to be noticed without
    // the server's help.
    const auto again = facility.register_shortcut(kControlAltN, recorder.handler());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "shortcut Control+Alt+N is already registered");
}

TEST_F(GlobalShortcutTest, KeysOfEveryKindCanBeRegistered) {
    const Shortcut shortcuts[] = {
        {{.control = true, .alt = true}, Key::digit(5)},
        {{.control = true}, Key::space()},
        {{}, Key::function(5)},
        {{.control = true, .shift = true}, Key::letter('w')},
    };
    for (const auto& shortcut : shortcuts) {
        SCOPED_TRACE(shortcut.describe());
        EXPECT_TRUE(facility.register_shortcut(shortcut, recorder.handler()));
    }
    xdotool("key ctrl+alt+5 ctrl+space F5 ctrl+shift+w");
    pump_until([&] { return recorder.presses() >= 4; });
    EXPECT_EQ(recorder.presses(), 4);
}

TEST_F(GlobalShortcutTest, ALetterOnlyInTheSecondLayoutGroupIsFoundAndWorksWhileThatGroupIsActive) {
    // The key of N as a Russian-first layout maps it: Cyrillic in the first group, Latin in the second.
    Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    const KeyCode n = XKeysymToKeycode(x, XK_n);
    // Keysyms come in pairs of plain and shifted: the first two form group one, the last two group
    // two.
    KeySym russian_first[] = {XK_Cyrillic_te, XK_Cyrillic_TE, XK_n, XK_N};
    XChangeKeyboardMapping(x, n, 4, russian_first, 1);
    XkbLockGroup(x, XkbUseCoreKbd, 1);
    XSync(x, False);
    settle();  // lets GDK read the new keyboard map

    const auto registered = facility.register_shortcut(kControlAltN, recorder.handler());
    // EXPECT, not ASSERT: leaving the test here would skip the restoring below and hand later
    // tests a changed keyboard.
    EXPECT_TRUE(registered) << (registered ? "" : registered.error());
    xdotool("key ctrl+alt+" + std::to_string(n));  // the physical key, by its code
    pump_until([&] { return recorder.presses() >= 1; });
    EXPECT_EQ(recorder.presses(), 1);

    // Puts back the Latin key and the first group, then gives GDK time to notice.
    KeySym latin[] = {XK_n, XK_N};
    XChangeKeyboardMapping(x, n, 2, latin, 1);
    XkbLockGroup(x, XkbUseCoreKbd, 0);
    XSync(x, False);
    settle();
}

}  // namespace
}  // namespace korvanel::hotkey
