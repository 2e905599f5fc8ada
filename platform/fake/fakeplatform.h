#pragma once

#include "../platform.h"

#include <QStringList>

namespace platform {

// A deterministic screen and pointer for tests. A test sets the screen's pixels, its monitors
// and the pointer, can make each operation fail, and reads back the calls made.
class FakePlatform final : public Platform {
public:
    explicit FakePlatform(QImage screen = {});

    // What the test sets.
    QImage screen;           // the whole virtual screen, origin (0, 0)
    QVector<QRect> monitors; // defaults to the screen's rectangle when empty
    QPoint cursor{0, 0};
    bool failCursorPos = false; // GetCursorPos returns nothing
    bool failGetDC = false;     // GetDC returns nothing
    bool failBlt = false;       // BitBlt copies nothing and returns false
    bool failCreatePalette = false;
    bool raiseInCreatePalette = false; // CreatePalette raises Error
    bool failHeapAlloc = false;
    bool raiseInReduce = false;     // ReduceToHalftone raises Error
    bool raiseInSetPalette = false; // SetBitmapPalette raises Error
    bool failLoadCursor = false;
    bool captionMoveAvailable = true;
    // ScreenMayHaveChanged tells whether `screen` was replaced or written since the previous
    // question, as a window system that reports damage would; otherwise it always answers true,
    // as one that cannot tell.
    bool reportsChanges = false;
    // WatchForChange keeps the watch (and answers true) only when set; fireWatch() then plays
    // the window system telling of a change.
    bool watches = false;

    // What the test reads back.
    QStringList calls;    // operation names in call order
    int openContexts = 0; // contexts obtained and not yet released
    std::optional<QCursor> lastCursor;
    int liveHeapBlocks = 0;  // blocks allocated and not yet freed
    int livePalettes = 0;    // palettes created and not yet deleted
    int changeQuestions = 0; // calls of ScreenMayHaveChanged (not listed in calls)
    int copies = 0;          // calls of BitBlt
    int watchesSet = 0;      // calls of WatchForChange that set a watch
    QRect watchedRect;       // of the watch set last
    QPoint watchedPointer;
    bool watching() const { return static_cast<bool>(m_wake); }
    void fireWatch();

    QImage::Format screenFormat() const override;
    std::unique_ptr<DeviceContext> GetDC() override;
    bool BitBlt(QImage& dst, int x, int y, int w, int h, DeviceContext* src, int left, int top,
                RasterOp rop) override;
    std::optional<QPoint> GetCursorPos() override;
    bool ScreenMayHaveChanged(const QRect& rect) override;
    bool WatchForChange(const QRect& rect, QPoint pointer, std::function<void()> wake) override;
    void EndWatch() override;
    std::unique_ptr<Palette> CreatePalette(const LogPalette* lp) override;
    void* HeapAlloc(std::size_t size) override;
    void HeapFree(void* block) override;
    QImage ReduceToHalftone(const QImage& bitmap) override;
    QImage SetBitmapPalette(const QImage& bitmap, std::unique_ptr<Palette> palette) override;
    std::optional<QCursor> LoadCursorA(const char* name) override;
    void SetCursor(const QCursor& cursor) override;
    void ReleaseCapture() override;
    bool StartCaptionMove(QWindow* window) override;

    int count(const QString& op) const { return static_cast<int>(calls.count(op)); }

private:
    qint64 m_askedScreen = 0;
    std::function<void()> m_wake;
};

} // namespace platform
