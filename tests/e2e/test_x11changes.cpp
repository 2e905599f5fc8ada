// The X11 backend against a real X server (DISPLAY): whether the screen under a rectangle may
// have changed, as drawing by another client on the root window and in a window over it shows
// it, with no X error caused by the backend's requests on the way; the pointer's motions as a
// mouse makes them, told at the pace asked for while following them; and the Qt backend's copy in
// device pixels where Qt scales the screen (run with QT_SCALE_FACTOR set), compared with the X11
// backend's copy of the same rectangles.

#include "platform/qt/qtscreen.h"
#include "platform/x11/connection.h"
#include "platform/x11/x11screen.h"
#include "platform/x11/x11windows.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

#include <xcb/xcb.h>
#ifdef LUPE_HAVE_XTEST
#include <xcb/xtest.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using platform::RasterOp;

namespace {

// Another client of the same server that draws.
class Painter {
public:
    Painter() {
        m_conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_conn) != 0)
            return;
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
        m_root = s->root;
        m_depth = s->root_depth;
        m_visual = s->root_visual;
        m_gc = xcb_generate_id(m_conn);
        xcb_create_gc(m_conn, m_gc, m_root, 0, nullptr);
    }
    ~Painter() { xcb_disconnect(m_conn); }
    bool ok() const { return xcb_connection_has_error(m_conn) == 0 && m_depth == 24; }

    void fill(xcb_drawable_t d, const QRect& r, uint32_t pixel) {
        xcb_change_gc(m_conn, m_gc, XCB_GC_FOREGROUND, &pixel);
        const xcb_rectangle_t rect{static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                                   static_cast<uint16_t>(r.width()),
                                   static_cast<uint16_t>(r.height())};
        xcb_poly_fill_rectangle(m_conn, d, m_gc, 1, &rect);
    }
    void fillRoot(const QRect& r, uint32_t pixel) { fill(m_root, r, pixel); }

    // A coordinate-coded picture over `area` of the root window, put row by row.
    void pattern(const QRect& area) {
        std::vector<uint32_t> row(static_cast<size_t>(area.width()));
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                row[static_cast<size_t>(x - area.left())] = static_cast<uint32_t>(
                    (x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x >> 8) * 16 + (y >> 8)));
            xcb_put_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, m_gc,
                          static_cast<uint16_t>(area.width()), 1, static_cast<int16_t>(area.x()),
                          static_cast<int16_t>(y), 0, 24, static_cast<uint32_t>(row.size() * 4),
                          reinterpret_cast<const uint8_t*>(row.data()));
        }
    }

    // A window of its own over the root, mapped without the window manager.
    xcb_window_t window(const QRect& r) {
        const xcb_window_t w = xcb_generate_id(m_conn);
        const uint32_t values[] = {0x000000, 1};
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, w, m_root, static_cast<int16_t>(r.x()),
                          static_cast<int16_t>(r.y()), static_cast<uint16_t>(r.width()),
                          static_cast<uint16_t>(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          m_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_conn, w);
        return w;
    }
    void destroy(xcb_window_t w) { xcb_destroy_window(m_conn, w); }

#ifdef LUPE_HAVE_XTEST
    // The pointer moved as a mouse moves it (a warp sends no raw motion).
    void move(int x, int y) {
        xcb_test_fake_input(m_conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(x),
                            int16_t(y), 0);
        xcb_flush(m_conn);
    }
#endif

    // Until the server has done all of the above.
    void sync() {
        std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    }

private:
    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
    xcb_gcontext_t m_gc = 0;
    xcb_visualid_t m_visual = 0;
    int m_depth = 0;
};

} // namespace

class X11Changes : public QObject {
    Q_OBJECT

    std::unique_ptr<Painter> m_paint;
    std::shared_ptr<platform::x11::Connection> m_conn;
    std::unique_ptr<platform::x11::X11Screen> m_x11;

    // One tick's questions: the pointer, then the rectangle. Then one more round trip on the
    // backend's connection, so the server has taken back what was answered before this test
    // draws again (the server keeps no order between the requests of two clients).
    bool ask(const QRect& r) {
        m_paint->sync();
        m_x11->pointer();
        const bool changed = m_x11->changed(r);
        m_x11->pointer();
        return changed;
    }

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_paint = std::make_unique<Painter>();
        QVERIFY2(m_paint->ok(), "needs a 24-bit X display");
        m_conn = std::make_shared<platform::x11::Connection>();
        m_x11 = std::make_unique<platform::x11::X11Screen>(m_conn);
    }

    // Every request of the backend was one the server took.
    void cleanup() {
        m_paint->sync();
        m_x11->pointer();     // a round trip: the errors so far have arrived
        m_conn->readEvents(); // and are read
        QCOMPARE(m_x11->errors(), 0);
    }

    void changesUnderTheRectangle() {
        const QRect r(200, 200, 100, 40);
        QVERIFY(ask(r)); // the first answer: nothing known yet
        QVERIFY(!ask(r));
        QVERIFY(!ask(r));
        m_paint->fillRoot(QRect(250, 210, 3, 3), 0x123456);
        QVERIFY(ask(r));
        QVERIFY(!ask(r)); // answered once
        // Beside the rectangle: no change there (and the box around both misses it too).
        m_paint->fillRoot(QRect(301, 200, 20, 20), 0x654321);
        m_paint->fillRoot(QRect(400, 0, 50, 50), 0x654321);
        QVERIFY(!ask(r));
        // Touching it by one pixel at each corner.
        for (const QPoint corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
            m_paint->fillRoot(QRect(corner - QPoint(5, 5), QSize(6, 6)), 0xABCDEF);
            QVERIFY2(ask(r),
                     qPrintable(QStringLiteral("corner %1,%2").arg(corner.x()).arg(corner.y())));
        }
        // Two drawings far apart, then one between them inside the rectangle: all before the
        // question.
        m_paint->fillRoot(QRect(0, 0, 10, 10), 0x111111);
        m_paint->fillRoot(QRect(600, 600, 10, 10), 0x222222);
        m_paint->fillRoot(QRect(240, 215, 4, 4), 0x333333);
        QVERIFY(ask(r));
        QVERIFY(!ask(r));
        // A different rectangle after a change elsewhere that was already answered.
        m_paint->fillRoot(QRect(700, 700, 4, 4), 0x444444);
        QVERIFY(!ask(r));
        QVERIFY(!ask(QRect(690, 690, 20, 20))); // answered (for another rectangle) already
    }

    void changesInAWindowOverTheRoot() {
        const QRect r(400, 400, 60, 60);
        const xcb_window_t w = m_paint->window(QRect(420, 420, 100, 100));
        ask(r);
        QVERIFY(!ask(r));
        m_paint->fill(w, QRect(10, 10, 5, 5), 0xFF0000); // at (430, 430) on the screen
        QVERIFY(ask(r));
        m_paint->fill(w, QRect(60, 60, 5, 5), 0x00FF00); // at (480, 480): outside
        QVERIFY(!ask(r));
        m_paint->destroy(w); // what lay under the window shows again
        QVERIFY(ask(r));
        QVERIFY(!ask(r));
    }

    // While following, the first motion after a quiet pace is told at once; those that come
    // within the pace after a call wait for its end and are told there in one call, the last
    // among them too; a pace with nothing in it tells nothing, and the next motion is told at once
    // again. The pace is long, so that a slow machine cannot blur the difference.
    void motionsComeAtThePace() {
#ifndef LUPE_HAVE_XTEST
        QSKIP("needs xcb-xtest");
#else
        constexpr int pace = 1500;
        int told = 0;
        QVERIFY(m_x11->followMotion([&told] { ++told; }, pace));
        QTest::qWait(300);
        QCOMPARE(told, 0);
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        m_paint->move(100, 100);
        QTRY_COMPARE_WITH_TIMEOUT(told, 1, pace / 2);
        // Fifty more within the pace, as a fast mouse reports them.
        for (int i = 1; i <= 50; ++i) {
            m_paint->move(100 + i, 100 + i);
            QTest::qWait(2);
        }
        if (sinceFirst.elapsed() < pace)
            QCOMPARE(told, 1);
        QTRY_COMPARE_WITH_TIMEOUT(told, 2, 3 * pace);
        // The pace after that call passes with nothing in it.
        QTest::qWait(pace + 500);
        QCOMPARE(told, 2);
        m_paint->move(300, 300);
        QTRY_COMPARE_WITH_TIMEOUT(told, 3, pace / 2);
        QVERIFY(m_x11->followMotion(nullptr, 0));
        m_paint->move(310, 310);
        QTest::qWait(300);
        QCOMPARE(told, 3);
#endif
    }

    void qtCopyInDevicePixels() {
        QScreen* screen = QGuiApplication::primaryScreen();
        const qreal ratio = screen->devicePixelRatio();
        QVERIFY2(ratio > 1, "run with QT_SCALE_FACTOR above 1");
        platform::QtScreen qt;
        QCOMPARE(platform::QtScreen::deviceGeometry(screen).size(),
                 QSize(qRound(screen->geometry().width() * ratio),
                       qRound(screen->geometry().height() * ratio)));
        m_paint->pattern(QRect(0, 0, 700, 600));
        m_paint->sync();
        const auto xdc = m_x11->layout();
        const auto qdc = qt.layout();
        QVERIFY(xdc && qdc);
        for (const QRect r : {QRect(0, 0, 400, 160), QRect(301, 203, 133, 53), QRect(7, 9, 40, 16),
                              QRect(555, 401, 101, 77)}) {
            for (const RasterOp rop : {RasterOp::SRCCOPY, RasterOp::NOTSRCCOPY}) {
                QImage want(r.size(), QImage::Format_RGB32);
                QImage got(r.size(), QImage::Format_RGB32);
                want.fill(Qt::white);
                got.fill(Qt::white);
                QVERIFY(m_x11->copy(want, QPoint(0, 0), r, *xdc, rop));
                QVERIFY2(qt.copy(got, QPoint(0, 0), r, *qdc, rop),
                         qPrintable(QStringLiteral("copy of %1,%2 %3x%4 failed")
                                        .arg(r.x())
                                        .arg(r.y())
                                        .arg(r.width())
                                        .arg(r.height())));
                QCOMPARE(got, want);
            }
        }
    }
};

int main(int argc, char** argv) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool display = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    if (!display) {
        std::puts("no X display: skipped");
        return 77;
    }
    QGuiApplication app(argc, argv);
    X11Changes test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_x11changes.moc"
