#include "viewcycle.h"

#include "devicegeometry.h"
#include "zoom.h"

#include <cstring>
#include <string>
#include <utility>

namespace magnifier {

bool copyScreen(platform::Platform& platform, QImage& bitmap, const QRect& rect,
                platform::RasterOp rop) {
    const std::optional<platform::ScreenLayout> dc = platform.GetDC();
    return dc && platform.BitBlt(bitmap, 0, 0, rect.width(), rect.height(), *dc, rect.left(),
                                 rect.top(), rop);
}

namespace {
// The tick's bitmap: the copy's size, in the screen's format, white.
QImage whiteBitmap(QSize size, QImage::Format format) {
    QImage img(size, format);
    if (img.isNull())
        throw platform::Error("Nicht genügend Speicher für ein Bild von " +
                              std::to_string(size.width()) + " × " + std::to_string(size.height()) +
                              " Pixeln");
    img.fill(Qt::white);
    return img;
}

// Whether two copies hold the same bits. A copy's pad bits are always set (see
// platform::storePiece), so the bytes tell, and faster than QImage's pixel by pixel.
bool sameBits(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format() || a.isNull())
        return a.isNull() && b.isNull();
    const auto bytes = static_cast<size_t>(a.width()) * static_cast<size_t>(a.depth()) / 8;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), bytes) != 0)
            return false;
    return true;
}
} // namespace

ViewCycle::ViewCycle(platform::Platform& platform, std::function<void(bool)> pace)
    : m_platform(platform), m_pace(std::move(pace)) {}

ViewCycle::~ViewCycle() {
    stopWatch();
}

void ViewCycle::freeze() {
    // Only the controls can change the view again.
    m_lastCentre.reset();
    rest(QRect(), false);
}

ViewTick ViewCycle::tick(const ViewControls& c, QPoint centre, QPoint pointer) {
    m_still = false;
    m_raised = false;
    m_painting.reset();
    Capture cap = deviceCaptureRect(c.z, centre, c.ratio);
    if (c.large) {
        cap.rect = largeCaptureRect(*c.large, c.z, centre, m_lastLarge);
        m_lastLarge = cap.rect;
    } else {
        m_lastLarge.reset();
    }
    const Inputs inputs{
        cap.rect, c.z, c.invert, c.greys, c.pickUp, c.compact, m_platform.screen().format()};
    const bool sameInputs = m_painted == inputs;
    // Following fluidly, only a tick with the last one's inputs asks the screen; any other
    // copies anyway. At a frame's pace each question would take back what the screen reported
    // and so start its reports anew (on X11, DAMAGE of each drawing of a busy screen); what it
    // saw meanwhile waits for the next question instead: one copy too many when the pointer
    // stops, no change missed.
    const bool screenChanged = (sameInputs || !c.fluid) && m_platform.screen().changed(cap.rect);
    ViewTick t;
    // The screen's word is only that pixels may have changed; a copy equal to the last shows
    // that nothing the view shows did.
    bool sameCopy = !screenChanged;
    if (!sameInputs || screenChanged) {
        m_painted.reset(); // until the window has applied this tick
        // The bitmap of the copy before the last is written over where no one holds it any more:
        // no new memory each tick for a large view.
        const bool reuse = m_spare.size() == cap.rect.size() && m_spare.format() == inputs.format &&
                           m_spare.isDetached();
        QImage bitmap =
            reuse ? std::exchange(m_spare, QImage()) : whiteBitmap(cap.rect.size(), inputs.format);
        const auto rop = c.invert ? platform::RasterOp::NOTSRCCOPY : platform::RasterOp::SRCCOPY;
        bool copied = copyScreen(m_platform, bitmap, cap.rect, rop);
        if (!copied && reuse) {
            // White where nothing lands, as in a new bitmap, not the older copy.
            bitmap.fill(Qt::white);
            copyScreen(m_platform, bitmap, cap.rect, rop);
        }
        // A copy equal to the last one changes nothing the view shows.
        sameCopy = sameInputs && copied && sameBits(bitmap, m_paintedCopy);
        if (!sameCopy)
            t.picture = bitmap;
        // A failed copy is not kept: the next tick copies again.
        if (sameCopy)
            m_spare = std::move(bitmap);
        else
            m_spare = std::exchange(m_paintedCopy, copied ? bitmap : QImage());
        if (copied)
            m_painting = inputs;
    }
    m_still = sameInputs && sameCopy && m_lastCentre == centre;
    m_lastCentre = centre;
    t.marker = markerDistance(c.z, cap.offset, c.pickUp);
    if (c.large)
        t.markerAt = viewPointOf(centre, cap.rect, c.z);
    t.raiseCompact = c.compact && c.pinned;
    m_raised = t.raiseCompact;
    // The pinned compact window is raised again after any change on the screen, as something
    // may have covered it.
    m_watched = t.raiseCompact ? QRect() : cap.rect;
    m_pointer = pointer;
    return t;
}

void ViewCycle::applied() {
    if (m_painting)
        m_painted = std::exchange(m_painting, std::nullopt);
    if (m_raised)
        m_platform.windows().flush(); // also when nothing is repainted
    // Nothing moved and nothing changed: rest until something does. A tick that comes while
    // resting (the ticks were started anew from elsewhere) keeps the rest when it finds nothing
    // changed, and ends it when it does.
    if (m_still)
        rest(m_watched, true);
    else if (m_resting)
        endRest();
}

void ViewCycle::rest(const QRect& watched, bool watchScreen) {
    if (m_resting) {
        m_pace(true);
        return;
    }
    if (watchScreen) {
        platform::ScreenWatch* w = m_platform.screen().watch();
        if (w == nullptr || !w->start(watched, m_pointer, [this] { wake(); }))
            return; // the screen cannot tell: keep ticking
        m_watching = true;
    }
    m_platform.windows().keepPictures(true);
    m_resting = true;
    m_pace(true);
}

void ViewCycle::wake() {
    if (!m_resting)
        return;
    endRest();
    m_pace(false);
}

void ViewCycle::repaint() {
    m_painted.reset();
    wake();
}

void ViewCycle::stopWatch() {
    // Asked of the screen of now: a platform installed meanwhile (the benchmark's second
    // backend) has taken the old screen and its watch away.
    if (std::exchange(m_watching, false)) {
        if (platform::ScreenWatch* w = m_platform.screen().watch())
            w->stop();
    }
}

void ViewCycle::endRest() {
    stopWatch();
    m_platform.windows().keepPictures(false);
    m_resting = false;
}

} // namespace magnifier
