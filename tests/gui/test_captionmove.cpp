#define QTEST_QPA_MOUSE_HANDLING

#include "platform/platform.h"
#include "platform/qt/qtscreen.h"
#include "platform/qt/qtwindows.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace {

// A window that counts the pointer movements it gets.
class Target : public QWidget {
public:
    int moves = 0;

protected:
    void mouseMoveEvent(QMouseEvent*) override { ++moves; }
};

} // namespace

class TestCaptionMove : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void noMoveWithoutLeftButton_data();
    void noMoveWithoutLeftButton();
    void windowFollowsPointerUntilLeftRelease();

private:
    // Moves the pointer to a point of the window (in its coordinates when the move began).
    void pointTo(QPoint local);

    Target* m_window = nullptr;
    QPoint m_origin;
};

void TestCaptionMove::initTestCase() {
    // The platform's own caption-drag move: here (offscreen) no window manager offers a move, so
    // the platform moves the window itself.
    platform::install(std::make_unique<platform::Platform>(
        std::make_shared<platform::QtScreen>(), std::make_shared<platform::QtWindows>(),
        std::make_shared<platform::StandardGraphics>()));
}

void TestCaptionMove::init() {
    m_window = new Target;
    m_window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    m_window->setMouseTracking(true);
    m_window->setGeometry(200, 150, 300, 120);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_origin = m_window->windowHandle()->framePosition();
}

void TestCaptionMove::cleanup() {
    delete m_window;
    m_window = nullptr;
}

void TestCaptionMove::pointTo(QPoint local) {
    QCursor::setPos(m_origin + local);
    QCoreApplication::processEvents();
}

void TestCaptionMove::noMoveWithoutLeftButton_data() {
    QTest::addColumn<Qt::MouseButton>("held");
    QTest::newRow("no button") << Qt::NoButton;
    QTest::newRow("right button") << Qt::RightButton;
}

// Merely passing over the window, or holding another button, moves nothing.
void TestCaptionMove::noMoveWithoutLeftButton() {
    QFETCH(Qt::MouseButton, held);
    pointTo(QPoint(50, 40));
    if (held != Qt::NoButton)
        QTest::mousePress(m_window, held, {}, QPoint(50, 40));
    QVERIFY(!platform::current().StartCaptionMove(m_window->windowHandle()));
    pointTo(QPoint(90, 70));
    QCOMPARE(m_window->windowHandle()->framePosition(), m_origin);
    if (held != Qt::NoButton)
        QTest::mouseRelease(m_window, held, {}, QPoint(90, 70));
    QVERIFY(!platform::current().StartCaptionMove(nullptr));
}

// With the left button down the window follows the pointer, so that the grabbed point stays
// under it, and its controls get no pointer input meanwhile; the release ends the move.
void TestCaptionMove::windowFollowsPointerUntilLeftRelease() {
    pointTo(QPoint(50, 40));
    QTest::mousePress(m_window, Qt::LeftButton, {}, QPoint(50, 40));
    // The move grabs the pointer where the window system can.
    QTest::ignoreMessage(QtWarningMsg, "This plugin does not support grabbing the mouse");
    QVERIFY(platform::current().StartCaptionMove(m_window->windowHandle()));
    QVERIFY(platform::current().StartCaptionMove(m_window->windowHandle())); // goes on
    const int movesBefore = m_window->moves;

    pointTo(QPoint(80, 60));
    QCOMPARE(m_window->windowHandle()->framePosition(), m_origin + QPoint(30, 20));
    pointTo(QPoint(60, 45));
    QCOMPARE(m_window->windowHandle()->framePosition(), m_origin + QPoint(10, 5));
    QCOMPARE(m_window->moves, movesBefore);

    QTest::mouseRelease(m_window, Qt::LeftButton, {}, QPoint(50, 40));
    const QPoint dropped = m_window->windowHandle()->framePosition();
    QCOMPARE(dropped, m_origin + QPoint(10, 5));
    pointTo(QPoint(100, 100));
    QCOMPARE(m_window->windowHandle()->framePosition(), dropped);
    QVERIFY(m_window->moves > movesBefore);
}

QTEST_MAIN(TestCaptionMove)
#include "test_captionmove.moc"
