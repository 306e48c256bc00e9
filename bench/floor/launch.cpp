// Starts a program and notes, as wall-clock milliseconds, when it was started and when the X server mapped its
// first top-level window, so that a program of ours and the floor are timed by the same outside clock. It
// stays the program's parent: it hands termination signals on and ends with the program's exit status.
//   bench_launch RECORD_FILE -- PROGRAM [ARGS...]
// RECORD_FILE gets the lines "spawn <ms>", "pid <pid>" and "mapped <ms> <window>" (the last once it happens).
// The X display is the one DISPLAY names; with no window manager, top-level windows are children of the root.
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>

namespace {

struct DisplayClose {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

double wall_ms() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// True once a top-level window that is not an override-redirect one (a menu, a tooltip) has been mapped.
bool mapped_top_level(Display* display, unsigned long* window) {
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && !event.xmap.override_redirect) {
            *window = event.xmap.window;
            return true;
        }
    }
    return false;
}

int exit_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "usage: bench_launch RECORD_FILE -- PROGRAM [ARGS...]\n");
        return 2;
    }
    std::unique_ptr<std::FILE, FileClose> record(std::fopen(argv[1], "w"));
    if (!record) {
        std::fprintf(stderr, "bench_launch: cannot write %s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    std::unique_ptr<Display, DisplayClose> display(XOpenDisplay(nullptr));
    if (!display) {
        std::fprintf(stderr, "bench_launch: no X display\n");
        return 2;
    }
    XSelectInput(display.get(), DefaultRootWindow(display.get()), SubstructureNotifyMask);
    XSync(display.get(), False);

    // Termination signals and the child's end arrive as readable data, beside the X connection.
    sigset_t handled;
    sigemptyset(&handled);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&handled, signal);
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    const int signals = signalfd(-1, &handled, SFD_CLOEXEC);
    if (signals < 0) {
        std::fprintf(stderr, "bench_launch: signalfd: %s\n", std::strerror(errno));
        return 2;
    }

    const double spawned = wall_ms();
    const pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "bench_launch: fork: %s\n", std::strerror(errno));
        return 2;
    }
    if (child == 0) {
        // The program must not outlive its launcher, whoever ends the launcher.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        sigprocmask(SIG_UNBLOCK, &handled, nullptr);
        close(ConnectionNumber(display.get()));
        execvp(argv[3], argv + 3);
        std::fprintf(stderr, "bench_launch: cannot start %s: %s\n", argv[3], std::strerror(errno));
        _exit(127);
    }
    std::fprintf(record.get(), "spawn %.3f\npid %d\n", spawned, static_cast<int>(child));
    std::fflush(record.get());

    bool watching = true;
    for (;;) {
        pollfd fds[2] = {{signals, POLLIN, 0}, {watching ? ConnectionNumber(display.get()) : -1, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (watching && (fds[1].revents & POLLIN) != 0) {
            unsigned long window = 0;
            if (mapped_top_level(display.get(), &window)) {
                std::fprintf(record.get(), "mapped %.3f %lu\n", wall_ms(), window);
                std::fflush(record.get());
                watching = false;
            }
        }
        if ((fds[0].revents & POLLIN) == 0) continue;
        signalfd_siginfo info{};
        if (read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        if (info.ssi_signo != SIGCHLD) {
            kill(child, static_cast<int>(info.ssi_signo));
            continue;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            close(signals);
            return exit_status(status);
        }
    }
    close(signals);
    int status = 0;
    waitpid(child, &status, 0);
    return exit_status(status);
}
