// The built program as a whole, on the X server of DISPLAY (with a window manager running):
//
//   lupe_procbench startup PROGRAM [--runs N]
//       time from exec to the main window being mapped (viewable), median of N starts after one
//       cold start that is reported on its own;
//   lupe_procbench follow PROGRAM [--seconds S] [--still S]
//       the program's CPU time while the pointer moves for S seconds (and, before that, while it
//       rests for --still seconds), as a share of one core, and its peak resident set size.
//
// The pointer is moved by this process with WarpPointer requests, so none of the mover's own
// work is counted: only the program's CPU time is read, from /proc.

#include "procstat.h"
#include "program.h"
#include "stats.h"
#include "xconn.h"

#include <xcb/xcb.h>

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::Program;
using procstat::Clock;
using procstat::msSince;
using procstat::Reply;
using procstat::statusKiB;

const char* const kTitle = "Tessarwind Lupe by tessarwind.example";

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "lupe_procbench: %s\n", what.c_str());
    std::exit(1);
}

// Our own connection to the X server: finds the program's window and moves the pointer.
class Display : public bench::XConn {
public:
    Display()
        : XConn("lupe_procbench"), m_wmName(atom("_NET_WM_NAME")), m_wmPid(atom("_NET_WM_PID")),
          m_utf8(atom("UTF8_STRING")) {}

    // The window titled kTitle that belongs to process `pid` and is viewable, if there is one.
    std::optional<xcb_window_t> viewableMainWindow(pid_t pid) {
        for (const xcb_window_t w : clients(true))
            if (cardinal(w, m_wmPid) == static_cast<uint32_t>(pid) && name(w) == kTitle &&
                viewable(w))
                return w;
        return std::nullopt;
    }

private:
    uint32_t cardinal(xcb_window_t w, xcb_atom_t prop) {
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, w, prop, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (r == nullptr || r->format != 32 || r->value_len < 1)
            return 0;
        return *static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    }

    std::string name(xcb_window_t w) {
        Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, w, m_wmName, m_utf8, 0, 256), nullptr));
        if (r == nullptr || r->value_len == 0)
            r.reset(xcb_get_property_reply(
                m_conn, xcb_get_property(m_conn, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256),
                nullptr));
        if (r == nullptr)
            return {};
        return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                           static_cast<size_t>(xcb_get_property_value_length(r.get())));
    }

    xcb_atom_t m_wmName;
    xcb_atom_t m_wmPid;
    xcb_atom_t m_utf8;
};

// Milliseconds from `started` until the program's main window is viewable, polled about every
// millisecond; nothing if it does not appear within the timeout.
std::optional<double> waitMapped(Display& d, Program& p, Clock::time_point started,
                                 double timeoutMs = 10000.0) {
    while (msSince(started) < timeoutMs) {
        if (d.viewableMainWindow(p.pid()))
            return msSince(started);
        if (p.exited())
            fail("the program ended before its window appeared");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

// CPU time of the whole process: utime + stime from /proc/<pid>/stat (clock-tick resolution),
// and the sum of its threads' run time from /proc/<pid>/task/*/schedstat (nanoseconds).
// Also its minor page faults (field 10 of stat): on this kind of virtual machine each costs
// microseconds, so a heap that is grown and trimmed at every tick shows up here.
struct CpuTime {
    double statSeconds = 0.0;
    double schedSeconds = 0.0;
    unsigned long long minorFaults = 0;
};

CpuTime cpuTime(pid_t pid) {
    CpuTime t;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name may hold spaces; the fields after it are counted from its ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        fail("cannot read /proc/<pid>/stat");
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 10)
            t.minorFaults = std::stoull(field);
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    t.statSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));

    t.schedSeconds = procstat::runTime(pid);
    return t;
}

int startup(const std::string& program, int runs) {
    Display d;
    std::vector<double> times;
    std::vector<double> cpu; // the program's CPU time when its window was found
    std::optional<double> cold;
    for (int i = 0; i <= runs; ++i) {
        const Clock::time_point started = Clock::now();
        Program p({program}, true);
        const std::optional<double> ms = waitMapped(d, p, started);
        if (!ms)
            fail("the main window did not appear within 10 s");
        const double cpuMs = cpuTime(p.pid()).schedSeconds * 1e3;
        if (i == 0) {
            cold = ms;
        } else {
            times.push_back(*ms);
            cpu.push_back(cpuMs);
        }
        p.stop();
        // Let the window manager forget the window before the next start.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::sort(times.begin(), times.end());
    std::printf("Start-up, exec to main window viewable (polled every 1 ms):\n");
    std::printf("  first start  %.1f ms (not counted)\n", *cold);
    std::printf("  median of %d %.1f ms   (min %.1f, max %.1f)\n", runs, bench::median(times),
                times.front(), times.back());
    std::printf("  CPU time of the program until then: median %.1f ms (all its threads)\n",
                bench::median(cpu));
    return 0;
}

int follow(const std::string& program, double seconds, double still, bool greys) {
    Display d;
    d.movePointer(d.width() / 4, d.height() / 4);
    const Clock::time_point started = Clock::now();
    Program p({program}, true);
    if (!waitMapped(d, p, started))
        fail("the main window did not appear within 10 s");
    // Start-up work is not part of following.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (greys) {
        // "Graustufen" sits at (272, 56) in the main window's client area.
        const int rc = std::system("xdotool search --onlyvisible --name 'Tessarwind Lupe' "
                                   "mousemove --window %1 278 62 click 1 >/dev/null 2>&1");
        if (rc != 0)
            fail("could not check \"Graustufen\" (is xdotool installed?)");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    const auto share = [](const CpuTime& a, const CpuTime& b, double wallS) {
        return std::pair{100.0 * (b.statSeconds - a.statSeconds) / wallS,
                         100.0 * (b.schedSeconds - a.schedSeconds) / wallS};
    };

    std::printf("Whole process (%s)%s:\n", program.c_str(),
                greys ? ", \"Graustufen\" checked" : "");
    if (still > 0.0) {
        const CpuTime c0 = cpuTime(p.pid());
        const Clock::time_point t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(still));
        const CpuTime c1 = cpuTime(p.pid());
        const auto [stat, sched] = share(c0, c1, msSince(t0) / 1e3);
        std::printf("  pointer resting %4.0f s: %.3f %% of one core (run time of its threads; "
                    "utime+stime says %.2f %%), %.1f minor faults/s\n",
                    still, sched, stat,
                    static_cast<double>(c1.minorFaults - c0.minorFaults) / still);
    }

    // The pointer sweeps a Lissajous figure over the whole screen, 100 moves a second.
    const CpuTime c0 = cpuTime(p.pid());
    const Clock::time_point t0 = Clock::now();
    const double cx = d.width() / 2.0;
    const double cy = d.height() / 2.0;
    int moves = 0;
    for (Clock::time_point next = t0; msSince(t0) < seconds * 1e3;) {
        const double t = msSince(t0) / 1e3;
        d.movePointer(static_cast<int>(cx + (cx - 20) * std::sin(t * 0.9)),
                      static_cast<int>(cy + (cy - 20) * std::sin(t * 1.3 + 0.5)));
        ++moves;
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
    d.sync();
    const CpuTime c1 = cpuTime(p.pid());
    const double wallS = msSince(t0) / 1e3;
    const auto [stat, sched] = share(c0, c1, wallS);
    std::printf("  pointer moving  %4.0f s (%d moves): %.3f %% of one core (run time of its "
                "threads; utime+stime says %.2f %%)\n",
                wallS, moves, sched, stat);
    std::printf("  CPU seconds per wall second: %.5f; minor page faults: %.1f per second\n",
                sched / 100.0, static_cast<double>(c1.minorFaults - c0.minorFaults) / wallS);
    const long hwm = statusKiB(p.pid(), "VmHWM");
    const long rss = statusKiB(p.pid(), "VmRSS");
    std::printf("  peak RSS (VmHWM) %.1f MiB, RSS now %.1f MiB\n",
                static_cast<double>(hwm) / 1024.0, static_cast<double>(rss) / 1024.0);
    return 0;
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: lupe_procbench startup PROGRAM [--runs N]\n"
                         "       lupe_procbench follow PROGRAM [--seconds S] [--still S] "
                         "[--greys]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    // The program's own output goes elsewhere; ours should appear as it is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 3)
        usage();
    const std::string mode = argv[1];
    const std::string program = argv[2];
    int runs = 10;
    double seconds = 30.0;
    double still = 0.0;
    bool greys = false;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--greys") {
            greys = true;
            continue;
        }
        if (i + 1 >= argc)
            usage();
        if (a == "--runs")
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--seconds")
            seconds = std::max(1.0, std::atof(argv[++i]));
        else if (a == "--still")
            still = std::max(0.0, std::atof(argv[++i]));
        else
            usage();
    }
    if (access(program.c_str(), X_OK) != 0)
        fail("cannot execute " + program);
    if (mode == "startup")
        return startup(program, runs);
    if (mode == "follow")
        return follow(program, seconds, still, greys);
    usage();
}
