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

class FailingPointer final : public platform::Screen {
public:
    FailingPointer(std::shared_ptr<platform::Screen> real, QString flag)
        : m_real(std::move(real)), m_flag(std::move(flag)) {}

    QImage::Format format() const override { return m_real->format(); }
    std::optional<platform::ScreenLayout> layout() override { return m_real->layout(); }
    bool copy(QImage& dst, QPoint at, const QRect& rect, const platform::ScreenLayout& layout,
              platform::RasterOp rop) override {
        return m_real->copy(dst, at, rect, layout, rop);
    }
    std::optional<QPoint> pointer() override {
        if (!m_flag.isEmpty() && QFile::exists(m_flag))
            return std::nullopt;
        return m_real->pointer();
    }
    bool changed(const QRect& rect) override { return m_real->changed(rect); }
    // The flag file's coming and going is nothing a watch of the screen sees: the view ticks.
    platform::ScreenWatch* watch() override { return nullptr; }

private:
    std::shared_ptr<platform::Screen> m_real;
    QString m_flag;
};

} // namespace

int main(int, char** argv) {
    const QString flag = QString::fromLocal8Bit(qgetenv("LUPE_TEST_FAIL_POINTER"));
    // The real backend, chosen once the application object exists, with this screen in front.
    platform::adaptChosen([flag](std::unique_ptr<platform::Platform> real) {
        return std::make_unique<platform::Platform>(
            real->withScreen(std::make_shared<FailingPointer>(real->sharedScreen(), flag)));
    });
    return lupeMain(argv[0]);
}
