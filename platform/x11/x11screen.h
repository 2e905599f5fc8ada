#pragma once

#include "../screen.h"

#include <memory>

namespace platform::x11 {

class Connection;
class Copier;
class Pointer;
class Changes;

// The screen of an X server: the root window, copied through shared memory where the server
// takes it (see Copier), its changes from DAMAGE and the rest on XInput 2 (see Changes), the
// pointer from the server.
class X11Screen final : public Screen {
public:
    explicit X11Screen(std::shared_ptr<Connection> x);
    ~X11Screen() override;

    QImage::Format format() const override;
    std::optional<ScreenLayout> layout() override;
    bool copy(QImage& dst, QPoint at, const QRect& rect, const ScreenLayout& layout,
              RasterOp rop) override;
    std::optional<QPoint> pointer() override;
    bool changed(const QRect& rect) override;
    // Where the server has DAMAGE and XInput 2.1; else nullptr.
    ScreenWatch* watch() override;
    // From XInput 2 raw motion, where the server has it.
    bool followMotion(std::function<void()> moved, int paceMs) override;

    // For the benchmarks and tests: whether copies go through shared memory, and the X errors
    // the backend's requests have caused.
    bool usesSharedMemory() const;
    int errors() const;

private:
    std::shared_ptr<Connection> m_x;
    std::unique_ptr<Pointer> m_pointer;
    std::unique_ptr<Copier> m_copier;
    std::unique_ptr<Changes> m_changes;
};

} // namespace platform::x11
