/*
 * Holds the three backend parts and records which object has the pointer capture and with which
 * button.
 */
#include "platform.h"

namespace platform {

Platform::Platform(std::shared_ptr<Screen> screen, std::shared_ptr<Windows> windows,
                   std::shared_ptr<Graphics> graphics)
    : m_screen(std::move(screen)), m_windows(std::move(windows)), m_graphics(std::move(graphics)) {}

void Platform::SetCapture(QObject* target, Qt::MouseButton button) {
    m_capture = target;
    m_captureButton = target != nullptr ? button : Qt::NoButton;
}

void Platform::ReleaseCapture() {
    // The record is cleared before the windows are told, so GetCapture() is already null then.
    m_capture = nullptr;
    m_captureButton = Qt::NoButton;
    m_windows->releaseCapture();
}

} // namespace platform
