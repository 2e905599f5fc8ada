// The program on the real window system, except that the pointer's position cannot be read
// while the file named by LUPE_TEST_FAIL_POINTER exists: every tick then fails the way it does
// when the X server will not tell where the pointer is.

#include "app/entry.h"
#include "platform/platform.h"

#include <QByteArray>
#include <QFile>

#include <cstdlib>
#include <memory>

namespace {

class FailingPointer final : public platform::Platform {
public:
    explicit FailingPointer(QString flag) : m_flag(std::move(flag)) {}

    QImage::Format screenFormat() const override { return inner().screenFormat(); }
    std::unique_ptr<platform::DeviceContext> GetDC() override { return inner().GetDC(); }
    bool BitBlt(QImage& dst, int x, int y, int w, int h, platform::DeviceContext* src, int left,
                int top, platform::RasterOp rop) override {
        return inner().BitBlt(dst, x, y, w, h, src, left, top, rop);
    }
    std::optional<QPoint> GetCursorPos() override {
        if (!m_flag.isEmpty() && QFile::exists(m_flag))
            return std::nullopt;
        return inner().GetCursorPos();
    }
    bool ScreenMayHaveChanged(const QRect& rect) override {
        return inner().ScreenMayHaveChanged(rect);
    }
    std::unique_ptr<platform::Palette> CreatePalette(const platform::LogPalette* lp) override {
        return inner().CreatePalette(lp);
    }
    void* HeapAlloc(std::size_t size) override { return inner().HeapAlloc(size); }
    void HeapFree(void* block) override { inner().HeapFree(block); }
    QImage ReduceToHalftone(const QImage& bitmap) override {
        return inner().ReduceToHalftone(bitmap);
    }
    QImage SetBitmapPalette(const QImage& bitmap,
                            std::unique_ptr<platform::Palette> palette) override {
        return inner().SetBitmapPalette(bitmap, std::move(palette));
    }
    std::optional<QCursor> LoadCursorA(const char* name) override {
        return inner().LoadCursorA(name);
    }
    void SetCursor(const QCursor& cursor) override { inner().SetCursor(cursor); }
    void ReleaseCapture() override {
        Platform::ReleaseCapture();
        inner().ReleaseCapture();
    }
    bool LeftButtonDown() override { return inner().LeftButtonDown(); }
    bool StartCaptionMove(QWindow* window) override { return inner().StartCaptionMove(window); }

private:
    // The real backend, chosen once the application object exists.
    platform::Platform& inner() const {
        if (!m_inner)
            m_inner = platform::createDefault();
        return *m_inner;
    }

    QString m_flag;
    mutable std::unique_ptr<platform::Platform> m_inner;
};

} // namespace

int main(int, char** argv) {
    platform::install(std::make_unique<FailingPointer>(
        QString::fromLocal8Bit(qgetenv("LUPE_TEST_FAIL_POINTER"))));
    return lupeMain(argv[0]);
}
