// How long the game takes from its start until its window is on the screen, and
// from the click on "ВЫХОД" until the process has ended. Runs the game RUNS times
// (default 11) on the X display in DISPLAY and prints the median, the least and the
// most of each. With more programs after the game (a trivial Qt program, another
// build of the game) they take turns with it run by run, and the median of each
// round's ratio to the last program is printed too.
//   bench_start_exit GAME MUSIC_FOLDER [RUNS [PROGRAM...]]
// The window counts as shown when the X server maps it; the click goes through
// the X server's test extension, and the exit is timed from the moment the
// button's release has reached the server to the end of the process.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void summary(const std::string &what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::printf("%-40s median %7.1f ms   least %7.1f ms   most %7.1f ms   (%zu runs)\n",
                what.c_str(), v[v.size() / 2], v.front(), v.back(), v.size());
}

// Waits up to `timeoutMs` for a top-level window to be mapped; 0 when none was.
Window waitForMap(Display *display, double timeoutMs, Clock::time_point from)
{
    while (msSince(from) < timeoutMs) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect)
                return event.xmap.window;
        }
        usleep(200);
    }
    return 0;
}

// The test extension's two calls, taken from its library at run time (only its
// run-time part is installed with the X libraries).
struct FakeInput {
    int (*motion)(Display *, int screen, int x, int y, unsigned long delay) = nullptr;
    int (*button)(Display *, unsigned int button, Bool press, unsigned long delay) = nullptr;
    bool Load()
    {
        void *library = dlopen("libXtst.so.6", RTLD_NOW);
        if (!library)
            return false;
        motion = reinterpret_cast<decltype(motion)>(dlsym(library, "XTestFakeMotionEvent"));
        button = reinterpret_cast<decltype(button)>(dlsym(library, "XTestFakeButtonEvent"));
        return motion && button;
    }
    // A left click at (x, y) inside `window`; returns once the release is sent.
    void Click(Display *display, Window window, int x, int y) const
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY,
                              &child);
        motion(display, DefaultScreen(display), rootX, rootY, CurrentTime);
        XSync(display, False);
        usleep(50000);
        button(display, 1, True, CurrentTime);
        XSync(display, False);
        usleep(20000);
        button(display, 1, False, CurrentTime);
        XSync(display, False);
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s GAME MUSIC_FOLDER [RUNS [PROGRAM...]]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[2];
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 11;
    std::vector<std::string> programs = {argv[1]};
    for (int i = 4; i < argc; ++i)
        programs.push_back(argv[i]);
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display (set DISPLAY)\n");
        return 2;
    }
    FakeInput input;
    if (!input.Load()) {
        std::fprintf(stderr, "the X test extension's library libXtst.so.6 cannot be loaded\n");
        return 2;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, True);

    // Per program, per run.
    std::vector<std::vector<double>> shown(programs.size()), exited(programs.size());
    for (int run = 0; run < runs; ++run)
        for (size_t p = 0; p < programs.size(); ++p) {
            const std::string &program = programs[p];
            XSync(display, True); // forget the events of the run before
            const auto start = Clock::now();
            const pid_t pid = fork();
            if (pid == 0) {
                if (chdir(folder.c_str()) != 0)
                    _exit(127);
                setenv("QT_QPA_PLATFORM", "xcb", 1);
                setenv("SDL_AUDIODRIVER", "dummy", 0);
                if (!freopen("/dev/null", "w", stderr))
                    _exit(127);

                execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
                _exit(127);
            }
            const Window window = waitForMap(display, 10000, start);
            if (!window) {
                std::fprintf(stderr, "%s, run %d: no window within 10 s\n", program.c_str(),
                             run + 1);
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                return 1;
            }
            shown[p].push_back(msSince(start));
            sleep(1);                               // the menu is up and the music plays
            input.Click(display, window, 385, 568); // ВЫХОД
            const auto clicked = Clock::now();
            int status = 0;
            for (;;) {
                const pid_t done = waitpid(pid, &status, WNOHANG);
                if (done == pid)
                    break;
                if (msSince(clicked) > 5000) {
                    std::fprintf(stderr, "%s, run %d: it did not end after the click\n",
                                 program.c_str(), run + 1);
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                    return 1;
                }
                usleep(100);
            }
            exited[p].push_back(msSince(clicked));
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                std::fprintf(stderr, "%s, run %d: exit status %d\n", program.c_str(), run + 1,
                             status);
        }
    for (size_t p = 0; p < programs.size(); ++p) {
        const std::string name = programs.size() > 1 ? " (" + programs[p] + ")" : "";
        summary("start to window shown" + name, shown[p]);
        summary("ВЫХОД to process end" + name, exited[p]);
    }
    for (size_t p = 0; p + 1 < programs.size(); ++p) {
        std::vector<double> ratios;
        for (int run = 0; run < runs; ++run)
            ratios.push_back(shown[p][size_t(run)] / shown.back()[size_t(run)]);
        std::printf("start to window shown, %s / %s: median of the rounds' ratios %.2f\n",
                    programs[p].c_str(), programs.back().c_str(), median(ratios));
    }
    XCloseDisplay(display);
    return 0;
}
