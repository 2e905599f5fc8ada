#include "mouse.h"

#include "exception.h"
#include "platform/platform.h"

#include <QGuiApplication>

QPoint Mouse::CursorPos() {
    const auto p = platform::current().GetCursorPos();
    if (!p)
        throw Exception(QCoreApplication::translate(
                            "Lupe", "Die Position des Mauszeigers kann nicht gelesen werden")
                            .toStdString());
    return *p;
}

Qt::MouseButtons Mouse::EventButtons() {
    return QGuiApplication::mouseButtons();
}

void Mouse::DragWindow(QWindow* window) {
    // Without a button held there is no capture to end and no move to start.
    if (EventButtons() == Qt::NoButton)
        return;
    platform::current().ReleaseCapture();
    platform::current().StartCaptionMove(window);
}
