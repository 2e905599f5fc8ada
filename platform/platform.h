#pragma once

#include "graphics.h"
#include "screen.h"
#include "windows.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace platform {

// The window system as the program uses it: the screen it reads, what it does for the
// program's windows, and palettes and memory. One instance serves the whole run, chosen once in
// current() (backend.cpp); tests install their own. The operations the handlers call by their
// window-system names are thin functions over the three parts.
class Platform {
public:
    Platform(std::shared_ptr<Screen> screen, std::shared_ptr<Windows> windows,
             std::shared_ptr<Graphics> graphics);
    // A backend that is all three at once (the fake one).
    template <class All>
    explicit Platform(const std::shared_ptr<All>& all) : Platform(all, all, all) {}

    Screen& screen() { return *m_screen; }
    std::shared_ptr<Screen> sharedScreen() const { return m_screen; }
    // The same windows and graphics with another screen.
    Platform withScreen(std::shared_ptr<Screen> screen) const {
        return Platform(std::move(screen), m_windows, m_graphics);
    }
    Windows& windows() { return *m_windows; }

    QImage::Format screenFormat() const { return m_screen->format(); }
    // GetDC(0): the screen as the copy takes it, its monitors' layout of now, or nothing when
    // the screen cannot be read. Nothing is held, so nothing is given back (ReleaseDC).
    std::optional<ScreenLayout> GetDC() { return m_screen->layout(); }
    // BitBlt from the screen: copies the w x h block whose top-left corner is (left, top) on the
    // screen laid out as `src` into dst at (x, y) (see Screen::copy).
    bool BitBlt(QImage& dst, int x, int y, int w, int h, const ScreenLayout& src, int left, int top,
                RasterOp rop) {
        return m_screen->copy(dst, QPoint(x, y), QRect(left, top, w, h), src, rop);
    }
    std::optional<QPoint> GetCursorPos() { return m_screen->pointer(); }

    // What the grey conversion asks for (see Graphics).
    std::unique_ptr<Palette> CreatePalette(const LogPalette* lp) {
        return m_graphics->createPalette(lp);
    }
    void* HeapAlloc(std::size_t size) { return m_graphics->heapAlloc(size); }
    void HeapFree(void* block) { m_graphics->heapFree(block); }
    QImage ReduceToHalftone(const QImage& bitmap) { return m_graphics->reduceToHalftone(bitmap); }
    QImage SetBitmapPalette(const QImage& bitmap, std::unique_ptr<Palette> palette) {
        return m_graphics->setBitmapPalette(bitmap, std::move(palette));
    }

    std::optional<QCursor> LoadCursorA(const char* name) { return m_windows->loadCursor(name); }
    void SetCursor(const QCursor& cursor) { m_windows->setCursor(cursor); }
    // SetCapture: the pointer's input goes to `target` wherever the pointer is, until the
    // release of `button` or ReleaseCapture ends it. Replaces a capture already held.
    void SetCapture(QObject* target, Qt::MouseButton button);
    // GetCapture: who holds the capture, or nullptr; and the button whose release ends it.
    QObject* GetCapture() const { return m_capture; }
    Qt::MouseButton CaptureButton() const { return m_captureButton; }
    void ReleaseCapture();
    // WM_SYSCOMMAND SC_MOVE | HTCAPTION (see Windows::startCaptionMove).
    bool StartCaptionMove(QWindow* window) { return m_windows->startCaptionMove(window); }

private:
    std::shared_ptr<Screen> m_screen;
    std::shared_ptr<Windows> m_windows;
    std::shared_ptr<Graphics> m_graphics;
    QPointer<QObject> m_capture;
    Qt::MouseButton m_captureButton = Qt::NoButton;
};

// The platform of this run: the one installed, else the real one for this window system.
Platform& current();

// The overrides, for tests and diagnosis: install() puts a platform in place for the rest of
// the run (tests install the fake one); adaptChosen() lets the real one be chosen as usual, when
// it is first needed, and hands it to `adapt` to change (a test puts a screen of its own in
// front of the real one).
void install(std::unique_ptr<Platform> p);
void adaptChosen(std::function<std::unique_ptr<Platform>(std::unique_ptr<Platform>)> adapt);

// Before the application object is made: on a Wayland desktop the windows go to its X server
// (XWayland) unless the user chose a window system (QT_QPA_PLATFORM).
void chooseWindowSystem();

// The real backend for the running window system.
std::unique_ptr<Platform> createDefault();

} // namespace platform
