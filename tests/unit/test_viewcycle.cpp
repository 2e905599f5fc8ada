// One tick of the view on the fake screen, as a table of little scripts: each row plays what the
// window does (tick, then apply what the tick gave) and what happens around it (the pointer
// moves, something is drawn, a control changes, the screen's watch fires), and checks after
// each tick whether it copied, whether it gave a new picture, and whether the view rests.

#include "magnifier/viewcycle.h"
#include "magnifier/zoom.h"
#include "platform/fake/fakeplatform.h"
#include "support/pixels.h"

#include <QStringList>
#include <QTest>

using testsupport::expectedCopy;
using testsupport::firstDifference;
using testsupport::patternScreen;

namespace {

// The window around the cycle: its controls, its view's picture, its timer.
struct Window {
    platform::FakePlatform& fake;
    platform::Platform platform;
    bool timerResting = false;
    int paces = 0;
    magnifier::ViewControls controls;
    QImage view;
    magnifier::ViewCycle cycle;
    magnifier::ViewTick last;
    QPoint marker;

    explicit Window(const std::shared_ptr<platform::FakePlatform>& f)
        : fake(*f), platform(f), cycle(platform, [this](bool rest) {
              timerResting = rest;
              ++paces;
          }) {
        controls.z = 2.0f;
        controls.follow = true;
    }

    // Timer1Timer, as the main window runs it; `cut` plays a tick that an exception ends
    // before the window has applied it.
    void tick(bool cut = false) {
        if (controls.frozen()) {
            cycle.freeze();
            last = {};
            return;
        }
        last = cycle.tick(controls, fake.cursor, fake.cursor);
        if (cut)
            return;
        if (last.picture)
            view = *last.picture;
        marker = QPoint(last.marker, last.marker);
        cycle.applied();
    }
};

} // namespace

class TestViewCycle : public QObject {
    Q_OBJECT
private slots:
    void cases_data();
    void cases();
    void pictureIsTheScreenAroundTheCentre();
};

void TestViewCycle::cases_data() {
    QTest::addColumn<QString>("script");
    // Words: t = a tick, cut = one that an exception ends before the window applies it; after
    // either, C/c = it copied or not, P/p = it gave a new picture or not, R/r = the view rests or
    // not; Q/q = it asked the screen whether anything changed or not (where a row says).
    // Anything else changes something before the next tick.
    QTest::newRow("a still screen is copied once, then the view rests") << "t C P r  t c p R";
    QTest::newRow("a change under the still pointer shows at once")
        << "nowatch t C P r  t c p r  draw t C P r  t c p r";
    QTest::newRow("the pointer moved wakes the rest and copies")
        << "t C P r  t c p R  move fire t C P r  t c p R";
    QTest::newRow("something drawn wakes the rest and copies")
        << "t C P r  t c p R  draw fire t C P r  t c p R";
    QTest::newRow("a control changed wakes the rest: zoom")
        << "t C P r  t c p R  zoom wake t C P r  t c p R";
    QTest::newRow("invert") << "t C P r  t c p R  invert wake t C P r  t c p R";
    QTest::newRow("greys") << "t C P r  t c p R  greys wake t C P r  t c p R";
    QTest::newRow("pick-up") << "t C P r  t c p R  pickup wake t C P r  t c p R";
    QTest::newRow("compact window") << "t C P r  t c p R  compact wake t C P r  t c p R";
    QTest::newRow("a tick that ended before it was applied is copied again")
        << "t C P r  t c p R  zoom wake cut C P r  t C P r  t c p R";
    QTest::newRow("a failed copy gives a white picture and is tried again")
        << "failcopy t C P r  t C P r  okcopy t C P r  t c p R";
    QTest::newRow("where the screen cannot tell, every tick copies; an equal copy shows nothing "
                  "and rests on the watch")
        << "blind t C P r  t C p R  draw wake t C P r  t C p R";
    QTest::newRow("where the screen cannot watch, the view never rests")
        << "nowatch t C P r  t c p r  t c p r";
    QTest::newRow("frozen, it rests without watching and copies nothing")
        << "t C P r  freeze t c p R  wake t c p R  follow wake t c p r  t c p R";
    QTest::newRow("the pinned compact window is raised and flushed each tick, and any change "
                  "anywhere wakes the rest")
        << "compact pin t C P r  t c p R";
    // Following fluidly, a moving tick copies without asking; the first still one asks, and what
    // was drawn meanwhile (also before the moving tick's copy) makes it copy once more.
    QTest::newRow("fluid: a moving tick copies without asking, a still one asks")
        << "fluid t C q P r  t Q C p R  move fire t C q P r  t Q c p R  "
           "draw move fire t C q P r  t Q C p R  move fire t C q P r  draw t Q C P r  t Q c p R";
}

void TestViewCycle::cases() {
    QFETCH(QString, script);
    auto shared = std::make_shared<platform::FakePlatform>(patternScreen(QSize(640, 480)));
    platform::FakePlatform& fake = *shared;
    fake.cursor = QPoint(300, 200);
    fake.reportsChanges = true;
    fake.watches = true;
    Window w(shared);

    int copies = 0;
    int questions = 0;
    int step = 0;
    QImage before;
    const QStringList words = script.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& word : words) {
        const QString where = QStringLiteral("after %1 ticks, at \"%2\"").arg(step).arg(word);
        if (word == "t" || word == "cut") {
            copies = fake.copies;
            questions = fake.changeQuestions;
            before = w.view;
            w.tick(word == "cut");
            ++step;
        } else if (word == "C" || word == "c") {
            QVERIFY2((fake.copies > copies) == (word == "C"), qPrintable(where));
        } else if (word == "Q" || word == "q") {
            QVERIFY2((fake.changeQuestions > questions) == (word == "Q"), qPrintable(where));
        } else if (word == "P" || word == "p") {
            QVERIFY2(w.last.picture.has_value() == (word == "P"), qPrintable(where));
            if (word == "p")
                QVERIFY2(w.view.cacheKey() == before.cacheKey(), qPrintable(where));
        } else if (word == "R" || word == "r") {
            QVERIFY2(w.cycle.resting() == (word == "R"), qPrintable(where));
            QCOMPARE(w.timerResting, w.cycle.resting());
            QCOMPARE(fake.keepingPictures, w.cycle.resting());
            // Resting on the watch unless frozen, which needs no watch.
            if (word == "R" && !w.controls.frozen())
                QVERIFY2(fake.watching(), qPrintable(where));
        } else if (word == "draw") {
            fake.screen.setPixel(300, 200, qRgb(1, 2, 3) ^ fake.screen.pixel(300, 200));
        } else if (word == "move") {
            fake.cursor += QPoint(3, 0);
        } else if (word == "fire") {
            QVERIFY2(fake.watching(), qPrintable(where));
            fake.fireWatch();
            QVERIFY2(!w.cycle.resting() && !w.timerResting, qPrintable(where));
        } else if (word == "wake") {
            w.cycle.wake();
            QVERIFY(!fake.watching());
        } else if (word == "zoom") {
            w.controls.z = 3.0f;
        } else if (word == "invert") {
            w.controls.invert = true;
        } else if (word == "greys") {
            w.controls.greys = true;
        } else if (word == "pickup") {
            w.controls.pickUp = true;
        } else if (word == "compact") {
            w.controls.compact = true;
        } else if (word == "pin") {
            w.controls.pinned = true;
        } else if (word == "follow") {
            w.controls.follow = true;
        } else if (word == "fluid") {
            w.controls.fluid = true;
        } else if (word == "freeze") {
            w.controls.follow = false;
        } else if (word == "failcopy") {
            fake.failBlt = true;
        } else if (word == "okcopy") {
            fake.failBlt = false;
        } else if (word == "blind") {
            fake.reportsChanges = false;
        } else if (word == "nowatch") {
            fake.watches = false;
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown word %1").arg(word)));
        }
    }

    // What the window saw of the cycle's wishes.
    if (w.controls.compact && w.controls.pinned) {
        QVERIFY(w.last.raiseCompact);
        QCOMPARE(fake.flushes, step);
        QVERIFY(fake.watchedRect.isEmpty());
    } else {
        QCOMPARE(fake.flushes, 0);
    }
    if (w.controls.frozen())
        QCOMPARE(fake.watchesSet, 0);
    if (w.cycle.resting() && fake.watching()) {
        QCOMPARE(fake.watchedPointer, fake.cursor);
        if (!w.controls.pinned)
            QCOMPARE(fake.watchedRect, magnifier::captureRect(w.controls.z, fake.cursor).rect);
    }
}

// The picture is the screen's rectangle around the centre, inverted when asked, and the
// marker's distance is the zoom table's; a failed copy leaves white where nothing landed.
void TestViewCycle::pictureIsTheScreenAroundTheCentre() {
    auto shared = std::make_shared<platform::FakePlatform>(patternScreen(QSize(640, 480)));
    Window w(shared);
    shared->cursor = QPoint(320, 240);
    for (const float z : {1.0f, 2.0f, 2.5f, 10.0f}) {
        for (const bool invert : {false, true}) {
            w.controls.z = z;
            w.controls.invert = invert;
            w.tick();
            const magnifier::Capture cap = magnifier::captureRect(z, shared->cursor);
            const QString diff =
                firstDifference(w.view, expectedCopy(shared->screen, {}, cap.rect, invert));
            QVERIFY2(diff.isEmpty(), qPrintable(diff));
            QCOMPARE(w.marker.x(), magnifier::markerDistance(z, cap.offset, false));
        }
    }
    shared->failBlt = true;
    w.controls.invert = false;
    w.tick();
    QCOMPARE(w.view.pixel(0, 0), qRgb(255, 255, 255));
}

QTEST_APPLESS_MAIN(TestViewCycle)
#include "test_viewcycle.moc"
