#include "fakeplatform.h"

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

std::unique_ptr<Palette> FakePlatform::CreatePalette(const LogPalette* lp) {
    calls << QStringLiteral("CreatePalette");
    if (failCreatePalette)
        return nullptr;
    return Platform::CreatePalette(lp);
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
