/*
 * Stands in for a real platform by keeping the screen as an image in memory and the pointer as a
 * plain value. Calls that mimic a system function first add its name to `calls` and only then look
 * at their failure flags, so a failed call is in the list too. Screen copies go through the same
 * blitFromMonitors as the real backends, while palettes, heap blocks and bitmaps are handed to
 * `m_graphics`, with counters kept of live palettes and blocks.
 */
#include "fakeplatform.h"

#include "../blit.h"

#include <QGuiApplication>
#include <QWindow>

#include <stdexcept>
#include <utility>

namespace platform {

FakePlatform::FakePlatform(QImage s) : screen(std::move(s)) {
    if (screen.isNull()) {
        screen = QImage(1024, 768, QImage::Format_RGB32);
        screen.fill(Qt::darkCyan);
    }
}

FakePlatform& FakePlatform::install(QImage screen) {
    // The installed platform shares ownership of the fake, so the returned reference is good only
    // until another platform is installed in its place.
    auto fake = std::make_shared<FakePlatform>(std::move(screen));
    platform::install(std::make_unique<Platform>(fake));
    return *fake;
}

FakePlatform& FakePlatform::installed() {
    // The cast is on a pointer so that another kind of screen gives null and the clear error
    // below. With nothing installed yet, current() first creates the default platform.
    auto* fake = dynamic_cast<FakePlatform*>(&current().screen());
    if (fake == nullptr)
        throw std::logic_error("the platform installed is not the fake one");
    return *fake;
}

QImage::Format FakePlatform::format() const {
    return screen.format();
}

std::optional<ScreenLayout> FakePlatform::layout() {
    calls << QStringLiteral("GetDC");
    if (failGetDC)
        return std::nullopt;
    // With no monitors set, the whole image counts as one, so the default image gives a single
    // monitor of 1024 by 768 at 0,0.
    return ScreenLayout{monitors.isEmpty() ? QVector<QRect>{screen.rect()} : monitors};
}

bool FakePlatform::copy(QImage& dst, QPoint at, const QRect& rect, const ScreenLayout& layout,
                        RasterOp rop) {
    calls << QStringLiteral("BitBlt");
    // Counted before the checks, so failed and empty copies are included.
    ++copies;
    if (failBlt || rect.isEmpty())
        return false;
    // QImage::copy returns the size asked for even where the piece reaches beyond the image, so
    // blitFromMonitors does not take it for a failed read.
    const auto read = [this](const QRect& piece) { return screen.copy(piece); };
    return blitFromMonitors(dst, at, rect, layout.monitors, rop, read);
}

std::optional<QPoint> FakePlatform::pointer() {
    calls << QStringLiteral("GetCursorPos");
    if (failCursorPos)
        return std::nullopt;
    return cursor;
}

bool FakePlatform::changed(const QRect&) {
    // Only the screen's own changes count, wherever they are, as with damage reports: a tick
    // must notice a moved rectangle by itself.
    ++changeQuestions;
    // The cache key changes when the image is altered, so asking twice with no painting between
    // answers false the second time, provided `reportsChanges` is set; without it the answer is
    // always true.
    const qint64 key = screen.cacheKey();
    const bool changed = !reportsChanges || key != m_askedScreen;
    m_askedScreen = key;
    return changed;
}

ScreenWatch* FakePlatform::watch() {
    return watches ? this : nullptr;
}

bool FakePlatform::start(const QRect& rect, QPoint pointer, std::function<void()> wake) {
    m_wake = nullptr;
    ++watchesSet;
    watchedRect = rect;
    watchedPointer = pointer;
    m_wake = std::move(wake);
    return true;
}

void FakePlatform::stop() {
    m_wake = nullptr;
}

void FakePlatform::fireWatch() {
    // The callback is taken out before it runs, so it fires once per start() and may itself call
    // start() without losing the new one.
    if (std::function<void()> wake = std::exchange(m_wake, nullptr))
        wake();
}

namespace {
// A palette that tells its platform when it is deleted.
struct CountedPalette final : Palette {
    explicit CountedPalette(int& live) : m_live(live) { ++m_live; }
    ~CountedPalette() override { --m_live; }
    // Refers to the platform's counter, which must outlive the palette.
    int& m_live;
};
} // namespace

std::unique_ptr<Palette> FakePlatform::createPalette(const LogPalette* lp) {
    calls << QStringLiteral("CreatePalette");
    if (raiseInCreatePalette)
        throw Error("CreatePalette failed");
    if (failCreatePalette)
        return nullptr;
    auto made = m_graphics.createPalette(lp);
    if (!made)
        return nullptr;
    // Only the colours of the palette made by `m_graphics` are kept; the caller gets the counted
    // one.
    auto counted = std::make_unique<CountedPalette>(livePalettes);
    counted->colors = made->colors;
    return counted;
}

void* FakePlatform::heapAlloc(std::size_t size) {
    calls << QStringLiteral("HeapAlloc");
    if (failHeapAlloc)
        return nullptr;
    void* block = m_graphics.heapAlloc(size);
    if (block != nullptr)
        ++liveHeapBlocks;
    return block;
}

void FakePlatform::heapFree(void* block) {
    calls << QStringLiteral("HeapFree");
    // Freeing null leaves the count alone, just as a failed allocation never raised it.
    if (block != nullptr)
        --liveHeapBlocks;
    m_graphics.heapFree(block);
}

QImage FakePlatform::reduceToHalftone(const QImage& bitmap) {
    calls << QStringLiteral("ReduceToHalftone");
    if (raiseInReduce)
        throw Error("ReduceToHalftone failed");
    return m_graphics.reduceToHalftone(bitmap);
}

QImage FakePlatform::setBitmapPalette(const QImage& bitmap, std::unique_ptr<Palette> palette) {
    calls << QStringLiteral("SetBitmapPalette");
    if (raiseInSetPalette)
        throw Error("SetBitmapPalette failed");
    return m_graphics.setBitmapPalette(bitmap, std::move(palette));
}

std::optional<QCursor> FakePlatform::loadCursor(const char* name) {
    calls << QStringLiteral("LoadCursorA");
    if (failLoadCursor)
        return std::nullopt;
    return resourceCursor(name);
}

void FakePlatform::setCursor(const QCursor& cursor) {
    calls << QStringLiteral("SetCursor");
    lastCursor = cursor;
}

void FakePlatform::releaseCapture() {
    calls << QStringLiteral("ReleaseCapture");
    const auto windows = QGuiApplication::topLevelWindows();
    // No record is kept of which window holds the grab, so each top-level window is told to let
    // go.
    for (QWindow* w : windows)
        w->setMouseGrabEnabled(false);
}

bool FakePlatform::startCaptionMove(QWindow*) {
    calls << QStringLiteral("StartCaptionMove");
    return true;
}

std::unique_ptr<PictureWindow> FakePlatform::createPictureWindow(WId) {
    return nullptr; // the toolkit paints
}

void FakePlatform::keepPictures(bool on) {
    keepingPictures = on;
}

void FakePlatform::flush() {
    ++flushes;
}

} // namespace platform
