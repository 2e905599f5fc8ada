#include "captionmove.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>

namespace platform {

namespace {

// Watches the application's pointer input while a move goes on and swallows it.
class ManualMove final : public QObject {
public:
    // Goes with the window if the window goes first.
    ManualMove(QWindow& window, QPoint pointer)
        : QObject(&window), m_window(&window), m_startPointer(pointer),
          m_startFrame(window.framePosition()) {
        // The pointer may leave the window faster than the window follows.
        m_grabbed = window.setMouseGrabEnabled(true);
        QCoreApplication::instance()->installEventFilter(this);
    }

    ~ManualMove() override;
    bool eventFilter(QObject* receiver, QEvent* e) override;

private:
    void follow(QPointF global) {
        if (m_window != nullptr)
            m_window->setFramePosition(m_startFrame + (global.toPoint() - m_startPointer));
    }

    QPointer<QWindow> m_window;
    QPoint m_startPointer;
    QPoint m_startFrame;
    bool m_grabbed = false;
};

ManualMove*& activeMove() {
    static ManualMove* move = nullptr;
    return move;
}

ManualMove::~ManualMove() {
    if (activeMove() == this)
        activeMove() = nullptr;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    if (m_grabbed && m_window != nullptr)
        m_window->setMouseGrabEnabled(false);
}

void finish() {
    ManualMove* move = activeMove();
    activeMove() = nullptr;
    // Not deleted inside its own event filter.
    if (move != nullptr)
        move->deleteLater();
}

bool ManualMove::eventFilter(QObject* receiver, QEvent* e) {
    if (activeMove() != this)
        return false;
    switch (e->type()) {
    case QEvent::MouseMove: {
        if (!receiver->isWindowType())
            return true; // the window's own delivery to its controls: already handled
        auto* me = static_cast<QMouseEvent*>(e);
        follow(me->globalPosition());
        if (!(me->buttons() & Qt::LeftButton))
            finish();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (receiver->isWindowType() && me->button() == Qt::LeftButton) {
            follow(me->globalPosition());
            finish();
        }
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        return false;
    }
}

} // namespace

bool startManualMove(QWindow& window) {
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
        return false;
    if (activeMove() != nullptr)
        return true;
    activeMove() = new ManualMove(window, QCursor::pos());
    return true;
}

bool manualMoveActive() {
    return activeMove() != nullptr;
}

} // namespace platform
