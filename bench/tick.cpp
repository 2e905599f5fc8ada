// Cost of one tick of the magnifier, per zoom level, on the real forms.
//
// A tick here is TDLG_LUPE::Timer1Timer followed by a synchronous repaint of whatever the tick
// made dirty (the view IMG, where the picture is stretched to 400 x 160, and the old and new
// places of the marker CUR): the posted update requests are delivered at once with
// sendPostedEvents, so the paint that the event loop would do after the tick is counted in the
// tick. Timer1 itself is stopped; the benchmark calls the handler.
//
// Besides the whole tick, two parts are timed on their own with the same rectangle: the capture
// (a fresh bitmap, GetDC, BitBlt) and the stretch of the copy to the view's size.
//
// Back to back, a tick finds its code and data in the caches. With --paced N, N more ticks of the
// default 200 % view run 150 ms apart, as the timer runs them, with the event loop turning in
// between: that is what a tick costs in the running program.
//
// Usage: lupe_tickbench [--ticks N] [--warmup N] [--backend x11|fake|both] [--zoom Z]
//                       [--paced N] [--greys] [--smooth]
// --greys checks "Graustufen" first, so every tick also turns its copy into greys.
// --smooth turns "Kanten glätten" on, so the views enlarge the copy smoothly.
// The x11 backend needs DISPLAY.

#include "components/image.h"
#include "forms/jlupe.h"
#include "forms/lupe.h"
#include "magnifier/smooth.h"
#include "magnifier/viewcycle.h"
#include "magnifier/zoom.h"
#include "platform/fake/fakeplatform.h"
#include "platform/platform.h"
#include "stats.h"
#include "support/forms.h"
#include "support/pixels.h"
#ifdef LUPE_WITH_X11
#include "platform/x11/x11screen.h"
#endif

#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The zoom levels in the order the table lists them.
const std::vector<float> kLevels{1.0f, 2.0f, 2.5f, 3.0f, 4.0f, 8.0f, 10.0f};

struct Options {
    int ticks = 500;
    int warmup = 50;
    int paced = 0; // ticks at the timer's pace for the default zoom, after the table
    std::string backend = "both";
    float onlyZoom = 0.0f; // 0: every level
    bool greys = false;
    bool smooth = false;
};

double nowMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Samples {
    std::vector<double> wall;
    std::vector<double> cpu;
};

// Runs fn `warmup` times untimed, then `n` times timed (wall and thread CPU time, ms).
Samples measure(int warmup, int n, const std::function<void()>& fn) {
    for (int i = 0; i < warmup; ++i)
        fn();
    Samples s;
    s.wall.reserve(static_cast<size_t>(n));
    s.cpu.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double w0 = nowMs(CLOCK_MONOTONIC);
        const double c0 = nowMs(CLOCK_THREAD_CPUTIME_ID);
        fn();
        const double c1 = nowMs(CLOCK_THREAD_CPUTIME_ID);
        const double w1 = nowMs(CLOCK_MONOTONIC);
        s.wall.push_back(w1 - w0);
        s.cpu.push_back(c1 - c0);
    }
    return s;
}

// One tick as the program runs it, with the repaint it causes. Kept out of line so that a
// profiler can collect this function alone (callgrind --toggle-collect=benchTick*).
__attribute__((noinline)) void benchTick() {
    DLG_LUPE->Timer1Timer(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(o, e);
    }
};

QRadioButton* buttonFor(float z) {
    const std::pair<float, QRadioButton*> buttons[] = {
        {1.0f, DLG_LUPE->RBZ1},  {2.0f, DLG_LUPE->RBZ2}, {2.5f, DLG_LUPE->RBZ25},
        {3.0f, DLG_LUPE->RBZ3},  {4.0f, DLG_LUPE->RBZ4}, {8.0f, DLG_LUPE->RBZ8},
        {10.0f, DLG_LUPE->RBZ10}};
    for (const auto& [level, button] : buttons)
        if (level == z)
            return button;
    return nullptr;
}

void waitUntilExposed(QWidget* w) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000 && (w->windowHandle() == nullptr || !w->windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Let the window manager's placement and the first paints settle.
    while (t.elapsed() < 5300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Ticks of the default view 150 ms apart; between them the event loop handles what came in. The
// handler and the repaint are timed apart as well.
void runPaced(int n) {
    DLG_LUPE->RBZ2->setChecked(true);
    const int warmup = 5;
    Samples tick;
    std::vector<double> handlerCpu;
    std::vector<double> repaintCpu;
    QElapsedTimer clock;
    clock.start();
    qint64 next = 0;
    for (int i = 0; i < warmup + n; ++i) {
        next += 150;
        while (clock.elapsed() < next)
            QCoreApplication::processEvents(QEventLoop::AllEvents,
                                            static_cast<int>(next - clock.elapsed()));
        const double w0 = nowMs(CLOCK_MONOTONIC);
        const double c0 = nowMs(CLOCK_THREAD_CPUTIME_ID);
        DLG_LUPE->Timer1Timer(nullptr);
        const double c1 = nowMs(CLOCK_THREAD_CPUTIME_ID);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const double c2 = nowMs(CLOCK_THREAD_CPUTIME_ID);
        const double w2 = nowMs(CLOCK_MONOTONIC);
        if (i < warmup)
            continue;
        tick.wall.push_back(w2 - w0);
        tick.cpu.push_back(c2 - c0);
        handlerCpu.push_back(c1 - c0);
        repaintCpu.push_back(c2 - c1);
    }
    std::printf("2 at the timer's pace (%d ticks 150 ms apart): wall median %.3f ms, CPU median "
                "%.3f ms (p90 %.3f): Timer1Timer %.3f ms + repaint %.3f ms\n",
                n, bench::median(tick.wall), bench::median(tick.cpu),
                bench::percentile(tick.cpu, 0.9), bench::median(handlerCpu),
                bench::median(repaintCpu));
}

void runBackend(const std::string& name, const Options& opt, const QPoint pointer) {
    std::printf("\nBackend: %s%s\n", name.c_str(),
                name != "fake" ? "" : " (1920 x 1080 RGB32 screen in memory)");
    std::printf("%-6s %-9s | %-19s | %-19s | %-10s %-10s | %s\n", "zoom", "copy", "tick wall ms",
                "tick CPU ms", "capture", "stretch", "IMG paints");
    std::printf("%-6s %-9s | %-9s %-9s | %-9s %-9s | %-10s %-10s | %s\n", "", "W x H", "median",
                "p90", "median", "p90", "CPU ms", "CPU ms", "per tick");
    PaintCounter counter;
    DLG_LUPE->IMG->installEventFilter(&counter);
    for (const float z : kLevels) {
        if (opt.onlyZoom != 0.0f && z != opt.onlyZoom)
            continue;
        buttonFor(z)->setChecked(true);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        counter.paints = 0;
        const Samples tick = measure(opt.warmup, opt.ticks, benchTick);
        const double paintsPerTick =
            static_cast<double>(counter.paints) / static_cast<double>(opt.warmup + opt.ticks);

        const magnifier::Capture cap = magnifier::captureRect(z, pointer);
        // The capture as the tick does it: a fresh white bitmap in the screen's format, then
        // GetDC, BitBlt.
        const QImage::Format format = platform::current().screenFormat();
        const Samples capture = measure(opt.warmup, opt.ticks, [&] {
            QImage b(cap.rect.size(), format);
            b.fill(Qt::white);
            magnifier::copyScreen(platform::current(), b, cap.rect, platform::RasterOp::SRCCOPY);
        });
        // The stretch of the picture the last tick left in the view.
        const QImage shot = DLG_LUPE->IMG->Picture().Image();
        const bool copied = shot.size() == cap.rect.size();
        const QSize view = DLG_LUPE->IMG->size();
        const Samples stretch = copied ? measure(opt.warmup, opt.ticks,
                                                 [&] {
                                                     QImage out;
                                                     if (opt.smooth)
                                                         magnifier::smoothStretch(shot, view, out);
                                                     else
                                                         stretchReplicate(shot, view, out);
                                                     if (out.isNull())
                                                         std::abort();
                                                 })
                                       : Samples{};
        char zs[16];
        std::snprintf(zs, sizeof zs, "%g", static_cast<double>(z));
        char size[32];
        std::snprintf(size, sizeof size, "%d x %d", cap.rect.width(), cap.rect.height());
        std::printf("%-6s %-9s | %-9.3f %-9.3f | %-9.3f %-9.3f | %-10.3f %-10.3f | %.2f\n", zs,
                    size, bench::median(tick.wall), bench::percentile(tick.wall, 0.9),
                    bench::median(tick.cpu), bench::percentile(tick.cpu, 0.9),
                    bench::median(capture.cpu), bench::median(stretch.cpu), paintsPerTick);
        if (!copied)
            std::printf("       ^ the tick left a %d x %d picture in the view instead of the copy: "
                        "these figures are not those of a working tick\n",
                        shot.width(), shot.height());
        if (auto* fake = dynamic_cast<platform::FakePlatform*>(&platform::current().screen()))
            fake->calls.clear();
    }
    DLG_LUPE->IMG->removeEventFilter(&counter);
    if (opt.paced > 0)
        runPaced(opt.paced);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--ticks" && more)
            o.ticks = std::max(1, std::atoi(argv[++i]));
        else if (a == "--warmup" && more)
            o.warmup = std::max(0, std::atoi(argv[++i]));
        else if (a == "--backend" && more)
            o.backend = argv[++i];
        else if (a == "--paced" && more)
            o.paced = std::max(0, std::atoi(argv[++i]));
        else if (a == "--zoom" && more)
            o.onlyZoom = std::strtof(argv[++i], nullptr);
        else if (a == "--greys")
            o.greys = true;
        else if (a == "--smooth")
            o.smooth = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--ticks N] [--warmup N] [--backend x11|fake|both] "
                         "[--zoom Z] [--paced N] [--greys] [--smooth]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    if (o.onlyZoom != 0.0f &&
        std::find(kLevels.begin(), kLevels.end(), o.onlyZoom) == kLevels.end()) {
        std::fprintf(stderr, "zoom must be one of 1 2 2.5 3 4 8 10\n");
        std::exit(2);
    }
    return o;
}

// The figures of one backend ("x11" or "fake"), on forms made for it.
int runOne(const Options& opt, const char* argv0, bool header) {
    const testsupport::Forms forms(argv0);
    DLG_LUPE->Timer1->setEnabled(false);
    DLG_LUPE->SW->setChecked(opt.greys);
    if (opt.smooth) {
        const TImage::Scaler smooth = &magnifier::smoothStretch;
        DLG_LUPE->IMG->setScaler(smooth);
        DLG_JLUPE->IMG->setScaler(smooth);
    }
    DLG_LUPE->show();
    waitUntilExposed(DLG_LUPE);

    if (header)
        std::printf("Per tick: Timer1Timer plus the synchronous repaint it causes (view stretched "
                    "to 400 x 160, marker); %d ticks after %d warm-up ticks per level.\n"
                    "CPU is this thread's CPU time (CLOCK_THREAD_CPUTIME_ID); the X server's work "
                    "is not in it.%s%s\n",
                    opt.ticks, opt.warmup, opt.greys ? "\n\"Graustufen\" is checked." : "",
                    opt.smooth ? "\n\"Kanten glätten\" is on." : "");

    if (opt.backend == "x11") {
#ifdef LUPE_WITH_X11
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            std::printf("\nBackend: x11 skipped (Qt platform is %s, not xcb)\n",
                        qPrintable(QGuiApplication::platformName()));
        } else {
            platform::install(platform::createDefault());
            const auto* x11 =
                dynamic_cast<platform::x11::X11Screen*>(&platform::current().screen());
            const bool shm = x11 != nullptr && x11->usesSharedMemory();
            // The pointer rests where the copy lies wholly on the screen, away from the window.
            const QPoint at(200, 200);
            QCursor::setPos(at);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            runBackend(shm ? "x11" : "x11 (no MIT-SHM)", opt, at);
        }
#else
        std::printf("\nBackend: x11 not built (no xcb found)\n");
#endif
    }
    if (opt.backend == "fake") {
        // Detail everywhere, so that no stage can take a short cut on flat colour.
        platform::FakePlatform::install(testsupport::patternScreen(QSize(1920, 1080))).cursor =
            QPoint(700, 300);
        runBackend("fake", opt, QPoint(700, 300));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const Options opt = parse(argc, argv);
    if (opt.backend != "both")
        return runOne(opt, argv[0], true);
    // Each backend in a process of its own, one after the other: the running view cycle keeps
    // what the platform it started with gave it, so the platform is not swapped under it.
    for (const char* backend : {"x11", "fake"}) {
        const pid_t pid = fork();
        if (pid < 0) {
            std::perror("fork");
            return 1;
        }
        if (pid == 0) {
            Options one = opt;
            one.backend = backend;
            std::exit(runOne(one, argv[0], one.backend == "x11"));
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
    }
    return 0;
}
