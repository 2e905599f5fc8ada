#pragma once

#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QVector>
#include <qwindowdefs.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QWindow;

namespace platform {

// Raster operations of the screen copy.
enum class RasterOp : std::uint32_t {
    SRCCOPY = 0xCC0020,    // destination = source
    NOTSRCCOPY = 0x330008, // destination = NOT source, each channel within its own width
};

// The failure type of the window-system operations that raise rather than return "nothing".
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The screen's device context. Destroying it gives it back (ReleaseDC), so it is released on
// every path out of the scope that holds it.
class DeviceContext {
public:
    virtual ~DeviceContext() = default;
    DeviceContext() = default;
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;
};

// One entry of a logical palette, as laid out in memory (red, green, blue, flags).
struct PaletteEntry {
    std::uint8_t peRed, peGreen, peBlue, peFlags;
};
constexpr std::uint8_t PC_NOCOLLAPSE = 4;

// A logical palette: 16-bit version, 16-bit count, then the entries.
struct LogPalette {
    std::uint16_t palVersion;
    std::uint16_t palNumEntries;
    PaletteEntry palPalEntry[1];
};

// The size of a logical palette of 256 entries: 4 header bytes and 4 bytes an entry.
constexpr std::size_t kLogPalette256Size = 4 + 4 * 256;

// A palette created by the window system; owned by whoever holds the pointer, deleted with it.
struct Palette {
    virtual ~Palette() = default;
    QVector<QRgb> colors;
};

// A window of the platform's own that shows a picture (see Platform::CreatePictureWindow).
class PictureWindow {
public:
    virtual ~PictureWindow() = default;
    // Whether it still lives in the native window `parent` (the toolkit may have replaced it).
    virtual bool inside(WId parent) const = 0;
    // Places it at `rect` (device pixels of the parent) and shows `picture` (its size, 32-bit)
    // there; false when it cannot.
    virtual bool show(const QRect& rect, const QImage& picture) = 0;
};

// The window-system operations the program calls itself. One instance serves the whole run; it
// is chosen once in platform::current() and tests install their own.
class Platform {
public:
    virtual ~Platform();

    // Pixel format of the screen; bitmaps made "in the screen's format" use it.
    virtual QImage::Format screenFormat() const = 0;

    // GetDC(0): a device context for the whole screen, or nullptr when none can be had.
    virtual std::unique_ptr<DeviceContext> GetDC() = 0;

    // BitBlt from the screen: copies the w x h block whose top-left corner is (left, top) on the
    // screen into dst at (x, y). The rectangle is taken as it is, never clamped: what lies on a
    // monitor is copied, what lies outside every monitor is black. Returns false when the copy
    // failed; the destination then keeps what it had where the copy did not land.
    virtual bool BitBlt(QImage& dst, int x, int y, int w, int h, DeviceContext* src, int left,
                        int top, RasterOp rop) = 0;

    // The pointer's position in screen coordinates, or nothing when it cannot be read.
    virtual std::optional<QPoint> GetCursorPos() = 0;

    // Whether the screen's pixels inside `rect` (screen coordinates) may have changed since the
    // previous call. A backend that cannot tell answers true, and so does the first call. Asked
    // once a tick, after the pointer and before the copy, so a change during the copy shows at
    // the next tick.
    virtual bool ScreenMayHaveChanged(const QRect& rect);

    // Lets the caller rest: `wake` is called once, later, from the event loop, as soon as the
    // pointer may have moved, the screen's pixels inside `rect` (anywhere when `rect` is empty)
    // may have changed, or the screen's layout changed; `pointer` is where the caller last saw
    // the pointer. A backend that cannot tell returns false and never calls `wake`: the caller
    // keeps asking every tick. A new watch replaces the one before; EndWatch drops it.
    virtual bool WatchForChange(const QRect& rect, QPoint pointer, std::function<void()> wake);
    virtual void EndWatch() {}
    // The caller rests without a watch (nothing it shows can change): the platform still keeps
    // its own windows (see CreatePictureWindow) painted from the event loop until EndWatch.
    virtual void KeepWindows() {}

    // A window of the platform's own inside the program's native window `parent`, showing
    // pictures pixel for pixel without the toolkit's painting; nullptr where there is none (the
    // toolkit paints then). Input goes through it to the program's window.
    virtual std::unique_ptr<PictureWindow> CreatePictureWindow(WId parent);

    // CreatePalette: a palette from a logical palette, or nullptr on failure.
    virtual std::unique_ptr<Palette> CreatePalette(const LogPalette* lp);

    // A block of the general-purpose heap, or nullptr when there is none; HeapFree gives it back.
    virtual void* HeapAlloc(std::size_t size);
    virtual void HeapFree(void* block);

    // Setting a bitmap's pixel format to 8 bits: the pixels become indices into the platform's
    // 256-colour halftone palette, each the nearest colour. Raises Error when it cannot.
    virtual QImage ReduceToHalftone(const QImage& bitmap);

    // Setting an 8-bit bitmap's palette: a new 8-bit image with the palette's colours, each pixel
    // mapped to the nearest of them. The image takes the palette over (its colours live in the
    // image; the palette object goes with the call). Raises Error when it cannot.
    virtual QImage SetBitmapPalette(const QImage& bitmap, std::unique_ptr<Palette> palette);

    // LoadCursorA(own module, name): the named cursor of the program's own resources, or
    // nothing when it is missing or unreadable.
    virtual std::optional<QCursor> LoadCursorA(const char* name);

    // SetCursor: shows the cursor at once, until the pointer capture ends.
    virtual void SetCursor(const QCursor& cursor);

    // SetCapture: the pointer's input goes to `target` wherever the pointer is, until the release
    // of `button` or ReleaseCapture ends it. Replaces a capture already held.
    void SetCapture(QObject* target, Qt::MouseButton button);
    // GetCapture: who holds the capture, or nullptr; and the button whose release ends it.
    QObject* GetCapture() const { return m_capture; }
    Qt::MouseButton CaptureButton() const { return m_captureButton; }

    // ReleaseCapture: any pointer capture ends.
    virtual void ReleaseCapture();

    // Whether the pointer's left button is down now.
    virtual bool LeftButtonDown();

    // Sends what the toolkit has queued for the window system (a window raised, say) now, rather
    // than with the next repaint, which may not come while the view rests.
    virtual void FlushWindowRequests() {}

    // WM_SYSCOMMAND SC_MOVE | HTCAPTION: a caption-drag move of the window, following the
    // pointer until the left button is released; the window manager's own move where there is
    // one, else the platform moves the window itself. Only while the left button is down:
    // otherwise nothing moves and it returns false.
    virtual bool StartCaptionMove(QWindow* window);

private:
    QPointer<QObject> m_capture;
    Qt::MouseButton m_captureButton = Qt::NoButton;
};

// The platform of this run: the one installed, else the real one for this window system.
Platform& current();

// Installs the platform for the rest of the run (tests install the fake one).
void install(std::unique_ptr<Platform> p);

// Before the application object is made: on a Wayland desktop the windows go to its X server
// (XWayland) unless the user chose a window system (QT_QPA_PLATFORM).
void chooseWindowSystem();

// The real backend for the running window system.
std::unique_ptr<Platform> createDefault();

} // namespace platform
