#pragma once

#include "../windows.h"

namespace platform {

// The program's windows through Qt alone: cursors from the resources, the capture and the
// caption move as Qt (or, without a window manager, the platform's own move) does them. Qt
// paints every picture itself, so there are no picture windows to keep, and nothing waits
// outside Qt's own queue.
class QtWindows : public Windows {
public:
    std::optional<QCursor> loadCursor(const char* name) override;
    void setCursor(const QCursor& cursor) override;
    void releaseCapture() override;
    bool startCaptionMove(QWindow* window) override;
    std::unique_ptr<PictureWindow> createPictureWindow(WId parent) override;
    void keepPictures(bool on) override;
    void flush() override;

protected:
    // Whether the pointer's left button is down now: a caption move starts only then.
    virtual bool leftButtonDown();
};

} // namespace platform
