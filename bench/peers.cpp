// Lupe side by side with other programs, on the X server of DISPLAY (with a window manager and
// an animated screen running):
//
//   lupe_peerbench [--runs N] [--rounds R] [--seconds S] [--still S] [--animation PID]
//                  [--keys NAME=KEYS]... NAME=COMMAND...
//
// For each program, in the order given:
//   - start-up: from exec to the program's first managed window being viewable (polled every
//     millisecond), median of N starts after one cold start that is not counted;
//   - CPU while the pointer moves over the animated screen for S seconds, and while everything
//     rests (the animation, process PID, stopped with SIGSTOP) for --still seconds: the run time
//     of all the program's threads (/proc/PID/task/*/schedstat, nanoseconds) per wall second;
//     in R rounds, each round measuring every program once in turn (a fresh start each), so that
//     a change of the machine's load falls on all of them alike; the median of the rounds;
//   - peak resident set size (VmHWM) at the end, the largest of the rounds.
// Every program gets the same pointer path (a Lissajous figure, 100 moves a second, from the
// same start). A table follows, with the ratios of the programs whose names begin with "lupe"
// to the others: for CPU the median of the rounds' ratios. --keys: the program NAME is given KEYS
// (xdotool's names, e.g. ctrl+l) once its window is up, before its CPU is measured, as a user
// switches something on.
//
// COMMAND is split at spaces. The pointer is moved by this process through XTEST, as a mouse
// moves it, so the mover's own work is not counted.

#include "procstat.h"
#include "program.h"
#include "stats.h"
#include "xconn.h"

#include <xcb/xcb.h>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using bench::Program;
using procstat::Clock;
using procstat::msSince;
using procstat::Reply;
using procstat::runTime;
using procstat::statusKiB;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "lupe_peerbench: %s\n", what.c_str());
    std::exit(1);
}

// The managed windows and the pointer, on the bench's own connection.
class Display : public bench::XConn {
public:
    Display() : XConn("lupe_peerbench") {}

    std::set<xcb_window_t> clientSet() {
        const std::vector<xcb_window_t> ids = clients();
        return {ids.begin(), ids.end()};
    }
};

// Milliseconds from exec until a window that was not managed before is viewable, and that
// window.
std::pair<double, xcb_window_t> waitMapped(Display& d, Program& p,
                                           const std::set<xcb_window_t>& before,
                                           Clock::time_point started) {
    while (msSince(started) < 30000.0) {
        for (const xcb_window_t w : d.clientSet())
            if (before.count(w) == 0 && d.viewable(w))
                return {msSince(started), w};
        if (p.exited())
            fail("a program ended before its window appeared");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fail("a program's window did not appear within 30 s");
}

// Ends the program and waits until the window manager has let its window go: the next client
// of the server may get the same window id.
void stopAndForget(Display& d, Program& p, xcb_window_t w) {
    p.stop();
    for (int i = 0; i < 500 && d.clientSet().count(w) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

struct Row {
    std::string name;
    double startMs = 0.0;
    double coldMs = 0.0;
    double movingPct = 0.0;
    double stillPct = 0.0;
    double hwmMiB = 0.0;
    std::vector<double> moving; // of each round
    std::vector<double> still;
};

struct Options {
    int runs = 5;
    int rounds = 1;
    double seconds = 20.0;
    double still = 10.0;
    pid_t animation = 0;
};

void animate(pid_t animation, bool on) {
    if (animation > 0)
        kill(animation, on ? SIGCONT : SIGSTOP);
}

// The start-up times of `row`'s program.
void measureStarts(Display& d, Row& row, const std::vector<std::string>& argv, const Options& o) {
    const int cx = d.width() / 2;
    const int cy = d.height() / 2;
    std::vector<double> starts;
    for (int i = 0; i <= o.runs; ++i) {
        d.movePointer(cx, cy);
        const std::set<xcb_window_t> before = d.clientSet();
        const Clock::time_point started = Clock::now();
        Program p(argv);
        const auto [ms, window] = waitMapped(d, p, before, started);
        if (i == 0)
            row.coldMs = ms;
        else
            starts.push_back(ms);
        stopAndForget(d, p, window);
    }
    row.startMs = bench::median(starts);
}

// One round of `row`'s program: its CPU at rest and while the pointer moves, and its peak RSS.
void measureRound(Display& d, Row& row, const std::vector<std::string>& argv,
                  const std::string& keys, const Options& o) {
    const int cx = d.width() / 2;
    const int cy = d.height() / 2;
    d.movePointer(cx, cy);
    const std::set<xcb_window_t> before = d.clientSet();
    const Clock::time_point started = Clock::now();
    Program p(argv);
    const xcb_window_t window = waitMapped(d, p, before, started).second;
    std::this_thread::sleep_for(std::chrono::seconds(2)); // start-up work is not counted
    if (!keys.empty()) {
        const std::string command =
            "xdotool windowactivate --sync " + std::to_string(window) + " key --delay 60 " + keys;
        if (std::system(command.c_str()) != 0)
            fail("could not give " + row.name + " the keys " + keys);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    // Everything at rest: the pointer still, the animation stopped.
    animate(o.animation, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    {
        const double c0 = runTime(p.pid());
        const Clock::time_point t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(o.still));
        row.still.push_back(100.0 * (runTime(p.pid()) - c0) / (msSince(t0) / 1e3));
    }
    animate(o.animation, true);

    // The pointer sweeps the screen, 100 moves a second, over the animation.
    {
        const double c0 = runTime(p.pid());
        const Clock::time_point t0 = Clock::now();
        for (Clock::time_point next = t0; msSince(t0) < o.seconds * 1e3;) {
            const double t = msSince(t0) / 1e3;
            d.movePointer(static_cast<int>(cx + (cx - 20) * std::sin(t * 0.9)),
                          static_cast<int>(cy + (cy - 20) * std::sin(t * 1.3 + 0.5)));
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
        d.sync();
        row.moving.push_back(100.0 * (runTime(p.pid()) - c0) / (msSince(t0) / 1e3));
    }
    row.hwmMiB = std::max(row.hwmMiB, static_cast<double>(statusKiB(p.pid(), "VmHWM")) / 1024.0);
    stopAndForget(d, p, window);
    row.movingPct = bench::median(row.moving);
    row.stillPct = bench::median(row.still);
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: lupe_peerbench [--runs N] [--rounds R] [--seconds S] "
                         "[--still S] [--animation PID] [--keys NAME=KEYS]... NAME=COMMAND...\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options o;
    std::vector<std::pair<std::string, std::string>> programs;
    std::map<std::string, std::string> keys;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&] {
            if (i + 1 >= argc)
                usage();
            return std::atof(argv[++i]);
        };
        if (a == "--runs")
            o.runs = std::max(1, static_cast<int>(value()));
        else if (a == "--rounds")
            o.rounds = std::max(1, static_cast<int>(value()));
        else if (a == "--seconds")
            o.seconds = std::max(1.0, value());
        else if (a == "--still")
            o.still = std::max(1.0, value());
        else if (a == "--animation")
            o.animation = static_cast<pid_t>(value());
        else if (a == "--keys" && i + 1 < argc) {
            const std::string k = argv[++i];
            const size_t eq = k.find('=');
            if (eq == std::string::npos || eq == 0)
                usage();
            keys[k.substr(0, eq)] = k.substr(eq + 1);
        } else if (const size_t eq = a.find('='); eq != std::string::npos && eq > 0)
            programs.emplace_back(a.substr(0, eq), a.substr(eq + 1));
        else
            usage();
    }
    if (programs.empty())
        usage();

    Display d;
    std::vector<Row> rows;
    for (const auto& [name, command] : programs) {
        std::printf("start-up of %s: %s\n", name.c_str(), command.c_str());
        rows.emplace_back();
        rows.back().name = name;
        measureStarts(d, rows.back(), split(command), o);
    }
    for (int round = 1; round <= o.rounds; ++round)
        for (std::size_t i = 0; i < programs.size(); ++i) {
            std::printf("round %d of %d: %s\n", round, o.rounds, programs[i].first.c_str());
            measureRound(d, rows[i], split(programs[i].second), keys[programs[i].first], o);
        }

    std::printf("\n%d starts each (median; the first, cold, start not counted); CPU in %d "
                "rounds of %.0f s moving and %.0f s still (median)\n\n",
                o.runs, o.rounds, o.seconds, o.still);
    std::printf("| program | start to mapped window | CPU, pointer moving over an animated screen "
                "| CPU, pointer still, screen still | peak RSS |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const Row& r : rows)
        std::printf("| %s | %.1f ms (cold %.1f ms) | %.3f %% | %.3f %% | %.1f MiB |\n",
                    r.name.c_str(), r.startMs, r.coldMs, r.movingPct, r.stillPct, r.hwmMiB);

    // A ratio to nothing measurable (a program that used no CPU at all) has no number.
    const auto ratio = [](double a, double b) {
        char text[32];
        if (b > 0.0)
            std::snprintf(text, sizeof text, "%.2f", a / b);
        else
            std::snprintf(text, sizeof text, "n/a (%.3f / 0)", a);
        return std::string(text);
    };
    // Of CPU: the median of the rounds' ratios, each of one load; the rounds' range beside it.
    const auto rounds = [&](const std::vector<double>& a, const std::vector<double>& b) {
        std::vector<double> r;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (b[i] > 0.0)
                r.push_back(a[i] / b[i]);
        if (r.size() < a.size())
            return ratio(bench::median(a), bench::median(b));
        if (r.size() == 1)
            return ratio(r[0], 1.0);
        char text[64];
        std::snprintf(text, sizeof text, "%.2f (%.2f–%.2f)", bench::median(r),
                      *std::min_element(r.begin(), r.end()), *std::max_element(r.begin(), r.end()));
        return std::string(text);
    };
    const auto isLupe = [](const Row& r) { return r.name.rfind("lupe", 0) == 0; };
    bool header = false;
    for (const Row& lupe : rows) {
        if (!isLupe(lupe))
            continue;
        if (!std::exchange(header, true))
            std::printf(
                "\n| ratio | start | CPU moving | CPU still | peak RSS |\n|---|---|---|---|---|\n");
        for (const Row& r : rows) {
            if (isLupe(r))
                continue;
            std::printf("| %s / %s | %s | %s | %s | %s |\n", lupe.name.c_str(), r.name.c_str(),
                        ratio(lupe.startMs, r.startMs).c_str(),
                        rounds(lupe.moving, r.moving).c_str(), rounds(lupe.still, r.still).c_str(),
                        ratio(lupe.hwmMiB, r.hwmMiB).c_str());
        }
    }
    return 0;
}
