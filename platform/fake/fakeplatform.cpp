#include "fakeplatform.h"

#include <utility>

#include "../blit.h"

namespace platform {

namespace {
class FakeDeviceContext final : public DeviceContext {
public:
    explicit FakeDeviceContext(FakePlatform& owner) : m_owner(owner) { ++m_owner.openContexts; }
    ~FakeDeviceContext() override {
        --m_owner.openContexts;
        m_owner.calls << QStringLiteral("ReleaseDC");
    }

private:
    FakePlatform& m_owner;
};
} // namespace

FakePlatform::FakePlatform(QImage s) : screen(std::move(s)) {
    if (screen.isNull()) {
        screen = QImage(1024, 768, QImage::Format_RGB32);
        screen.fill(Qt::darkCyan);
    }
}

QImage::Format FakePlatform::screenFormat() const {
    return screen.format();
}

std::unique_ptr<DeviceContext> FakePlatform::GetDC() {
    calls << QStringLiteral("GetDC");
    if (failGetDC)
        return nullptr;
    return std::make_unique<FakeDeviceContext>(*this);
}

bool FakePlatform::BitBlt(QImage& dst, int x, int y, int w, int h, DeviceContext* src, int left,
                          int top, RasterOp rop) {
    calls << QStringLiteral("BitBlt");
    ++copies;
    if (failBlt || dynamic_cast<FakeDeviceContext*>(src) == nullptr)
        return false;
    const QVector<QRect> mons = monitors.isEmpty() ? QVector<QRect>{screen.rect()} : monitors;
    const auto read = [this](const QRect& piece) { return screen.copy(piece); };
    return blitFromMonitors(dst, QPoint(x, y), QRect(left, top, w, h), mons, rop, read);
}

std::optional<QPoint> FakePlatform::GetCursorPos() {
    calls << QStringLiteral("GetCursorPos");
    if (failCursorPos)
        return std::nullopt;
    return cursor;
}

bool FakePlatform::ScreenMayHaveChanged(const QRect&) {
    // Only the screen's own changes count, wherever they are, as with damage reports: a tick
    // must notice a moved rectangle by itself.
    ++changeQuestions;
    const qint64 key = screen.cacheKey();
    const bool changed = !reportsChanges || key != m_askedScreen;
    m_askedScreen = key;
    return changed;
}

bool FakePlatform::WatchForChange(const QRect& rect, QPoint pointer, std::function<void()> wake) {
    m_wake = nullptr;
    if (!watches)
        return false;
    ++watchesSet;
    watchedRect = rect;
    watchedPointer = pointer;
    m_wake = std::move(wake);
    return true;
}

void FakePlatform::EndWatch() {
    m_wake = nullptr;
}

void FakePlatform::fireWatch() {
    if (std::function<void()> wake = std::exchange(m_wake, nullptr))
        wake();
}

namespace {
// A palette that tells its platform when it is deleted.
struct CountedPalette final : Palette {
    explicit CountedPalette(int& live) : m_live(live) { ++m_live; }
    ~CountedPalette() override { --m_live; }
    int& m_live;
};
} // namespace

std::unique_ptr<Palette> FakePlatform::CreatePalette(const LogPalette* lp) {
    calls << QStringLiteral("CreatePalette");
    if (raiseInCreatePalette)
        throw Error("CreatePalette failed");
    if (failCreatePalette)
        return nullptr;
    auto made = Platform::CreatePalette(lp);
    if (!made)
        return nullptr;
    auto counted = std::make_unique<CountedPalette>(livePalettes);
    counted->colors = made->colors;
    return counted;
}

void* FakePlatform::HeapAlloc(std::size_t size) {
    calls << QStringLiteral("HeapAlloc");
    if (failHeapAlloc)
        return nullptr;
    void* block = Platform::HeapAlloc(size);
    if (block != nullptr)
        ++liveHeapBlocks;
    return block;
}

void FakePlatform::HeapFree(void* block) {
    calls << QStringLiteral("HeapFree");
    if (block != nullptr)
        --liveHeapBlocks;
    Platform::HeapFree(block);
}

QImage FakePlatform::ReduceToHalftone(const QImage& bitmap) {
    calls << QStringLiteral("ReduceToHalftone");
    if (raiseInReduce)
        throw Error("ReduceToHalftone failed");
    return Platform::ReduceToHalftone(bitmap);
}

QImage FakePlatform::SetBitmapPalette(const QImage& bitmap, std::unique_ptr<Palette> palette) {
    calls << QStringLiteral("SetBitmapPalette");
    if (raiseInSetPalette)
        throw Error("SetBitmapPalette failed");
    return Platform::SetBitmapPalette(bitmap, std::move(palette));
}

std::optional<QCursor> FakePlatform::LoadCursorA(const char* name) {
    calls << QStringLiteral("LoadCursorA");
    if (failLoadCursor)
        return std::nullopt;
    return Platform::LoadCursorA(name);
}

void FakePlatform::SetCursor(const QCursor& cursor) {
    calls << QStringLiteral("SetCursor");
    lastCursor = cursor;
}

void FakePlatform::ReleaseCapture() {
    calls << QStringLiteral("ReleaseCapture");
    Platform::ReleaseCapture();
}

bool FakePlatform::StartCaptionMove(QWindow*) {
    calls << QStringLiteral("StartCaptionMove");
    return captionMoveAvailable;
}

} // namespace platform
