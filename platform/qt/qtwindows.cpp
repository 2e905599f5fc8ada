#include "qtwindows.h"

#include "../captionmove.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>
#include <QWindow>

namespace platform {

std::optional<QCursor> resourceCursor(const char* name) {
    // Cursors live in the program's resources as :/cursors/<NAME>.cur; the image for the normal
    // cursor size (32 x 32) is chosen by its size, and the hot spot is the top-left pixel.
    QImageReader reader(QStringLiteral(":/cursors/%1.cur").arg(QString::fromLatin1(name)));
    if (!reader.canRead())
        return std::nullopt;
    QImage best;
    do {
        const QImage img = reader.read();
        if (img.isNull())
            break;
        if (best.isNull() || img.width() == 32)
            best = img;
        if (img.width() == 32)
            break;
    } while (reader.jumpToNextImage());
    if (best.isNull())
        return std::nullopt;
    return QCursor(QPixmap::fromImage(best), 0, 0);
}

std::optional<QCursor> QtWindows::loadCursor(const char* name) {
    return resourceCursor(name);
}

void QtWindows::setCursor(const QCursor& cursor) {
    if (QGuiApplication::overrideCursor() != nullptr)
        QGuiApplication::changeOverrideCursor(cursor);
    else
        QGuiApplication::setOverrideCursor(cursor);
}

void QtWindows::releaseCapture() {
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow* w : windows)
        w->setMouseGrabEnabled(false);
}

bool QtWindows::leftButtonDown() {
    return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
}

bool QtWindows::startCaptionMove(QWindow* window) {
    // A window manager's move started without a button held would follow the pointer until
    // the next click.
    if (window == nullptr || !leftButtonDown())
        return false;
    if (manualMoveActive())
        return true;
    return window->startSystemMove() || startManualMove(*window);
}

std::unique_ptr<PictureWindow> QtWindows::createPictureWindow(WId) {
    return nullptr;
}

void QtWindows::keepPictures(bool) {}

void QtWindows::flush() {}

} // namespace platform
