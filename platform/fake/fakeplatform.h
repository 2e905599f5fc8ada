#pragma once

#include "../platform.h"

#include <QStringList>

namespace platform {

// A deterministic screen, pointer and window system for tests: screen, watch, windows and
// graphics in one. A test sets the screen's pixels, its monitors and the pointer, can make each
// operation fail, and reads back the calls made (by the names the program's handlers call them).
class FakePlatform final : public Screen, public ScreenWatch, public Windows, public Graphics {
public:
    explicit FakePlatform(QImage screen = {});

    // Installs a new fake as the platform of the run and returns it.
    static FakePlatform& install(QImage screen = {});
    // The fake installed as the platform of the run.
    static FakePlatform& installed();

    // What the test sets.
    QImage screen;           // the whole virtual screen, origin (0, 0)
    QVector<QRect> monitors; // defaults to the screen's rectangle when empty
    QPoint cursor{0, 0};
    bool failCursorPos = false; // GetCursorPos returns nothing
    bool failGetDC = false;     // GetDC (the layout) returns nothing
    bool failBlt = false;       // BitBlt copies nothing and returns false
    bool failCreatePalette = false;
    bool raiseInCreatePalette = false; // CreatePalette raises Error
    bool failHeapAlloc = false;
    bool raiseInReduce = false;     // ReduceToHalftone raises Error
    bool raiseInSetPalette = false; // SetBitmapPalette raises Error
    bool failLoadCursor = false;
    // changed() tells whether `screen` was replaced or written since the previous question, as
    // a window system that reports damage would; otherwise it always answers true, as one that
    // cannot tell.
    bool reportsChanges = false;
    // The watch is offered (watch() is not nullptr) only when set; fireWatch() then plays the
    // window system telling of a change.
    bool watches = false;

    // What the test reads back.
    QStringList calls; // operation names in call order
    std::optional<QCursor> lastCursor;
    int liveHeapBlocks = 0;  // blocks allocated and not yet freed
    int livePalettes = 0;    // palettes created and not yet deleted
    int changeQuestions = 0; // calls of changed() (not listed in calls)
    int copies = 0;          // calls of BitBlt
    int watchesSet = 0;      // watches started
    QRect watchedRect;       // of the watch set last
    QPoint watchedPointer;
    bool keepingPictures = false; // asked to keep picture windows painted while resting
    int flushes = 0;              // calls of flush()
    bool watching() const { return static_cast<bool>(m_wake); }
    void fireWatch();

    // Screen
    QImage::Format format() const override;
    std::optional<ScreenLayout> layout() override;
    bool copy(QImage& dst, QPoint at, const QRect& rect, const ScreenLayout& layout,
              RasterOp rop) override;
    std::optional<QPoint> pointer() override;
    bool changed(const QRect& rect) override;
    ScreenWatch* watch() override;
    // ScreenWatch
    bool start(const QRect& rect, QPoint pointer, std::function<void()> wake) override;
    void stop() override;
    // Windows
    std::optional<QCursor> loadCursor(const char* name) override;
    void setCursor(const QCursor& cursor) override;
    void releaseCapture() override;
    bool startCaptionMove(QWindow* window) override;
    std::unique_ptr<PictureWindow> createPictureWindow(WId parent) override;
    void keepPictures(bool on) override;
    void flush() override;
    // Graphics
    std::unique_ptr<Palette> createPalette(const LogPalette* lp) override;
    void* heapAlloc(std::size_t size) override;
    void heapFree(void* block) override;
    QImage reduceToHalftone(const QImage& bitmap) override;
    QImage setBitmapPalette(const QImage& bitmap, std::unique_ptr<Palette> palette) override;

    int count(const QString& op) const { return static_cast<int>(calls.count(op)); }

private:
    qint64 m_askedScreen = 0;
    std::function<void()> m_wake;
    StandardGraphics m_graphics;
};

} // namespace platform
