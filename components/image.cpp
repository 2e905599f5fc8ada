#include "image.h"

#include "application.h"
#include "compose.h"
#include "exception.h"
#include "stretch.h"

#include "platform/windows.h"

#include <QBitmap>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <utility>

TImage::TImage(QWidget* parent) : QWidget(parent) {
    publish("OnClick", &OnClick);
    publish("OnDblClick", &OnDblClick);
    publish("OnMouseDown", &OnMouseDown);
    publish("OnMouseUp", &OnMouseUp);
    publish("OnMouseMove", &OnMouseMove);
    setMouseTracking(true);
}

// Defined here because the header only declares PictureWindow, and unique_ptr needs the complete
// type to delete it.
TImage::~TImage() = default;

void TImage::setStretch(bool on) {
    m_stretch = on;
    update();
}

void TImage::setScaler(Scaler scaler) {
    if (scaler == m_scaler)
        return;
    m_scaler = scaler;
    // The cache is compared by pixels and size only, so a new scaler has to invalidate it by hand;
    // the same goes for transparency below.
    m_displayKey = -1;
    if (m_stretch)
        PictureChanged();
}

void TImage::setTransparent(bool on) {
    m_transparent = on;
    setAttribute(Qt::WA_OpaquePaintEvent, !on);
    m_displayKey = -1;
    update();
}

void TImage::setPictureWindows(PictureWindows make) {
    m_pictureWindows = std::move(make);
    dropDirect();
    m_directNone = !m_pictureWindows;
    if (mayShowDirectly() && isVisible())
        showDirectlyLater();
}

void TImage::setAutoSize(bool on) {
    m_autoSize = on;
    PictureChanged();
}

void TImage::loadPicture(const QString& source) {
    settingProperty([&] {
        QImageReader reader(source);
        QImage img = reader.read();
        if (img.isNull())
            throw Exception("Das Bild \"" + source.toStdString() + "\" kann nicht gelesen werden");
        // Reached only after a successful read, so a failed load leaves the old picture and its
        // source name in place.
        m_source = source;
        m_picture.Bitmap() = img;
        PictureChanged();
    });
}

void TImage::PictureChanged() {
    if (m_autoSize && !m_picture.Empty() && !m_stretch)
        resize(m_picture.Image().size());
    // A stretched opaque picture covers the whole control: nothing below it needs painting.
    if (m_stretch && !m_transparent)
        setAttribute(Qt::WA_OpaquePaintEvent,
                     !m_picture.Empty() && !m_picture.Image().hasAlphaChannel());
    if (m_direct != nullptr)
        showDirectlyLater();
    else if (mayShowDirectly() && isVisible()) {
        update(); // painted once by the toolkit, then through the platform's window
        showDirectlyLater();
    } else
        update();
}

void TImage::holdShow() {
    m_holdShow = true;
}

void TImage::releaseShow(bool now) {
    m_holdShow = false;
    if (!std::exchange(m_showHeld, false))
        return;
    // The first picture is painted by the toolkit first, and a picture window that fails is
    // given up at the next pass: both as without the hold.
    if (!now || m_direct == nullptr || !showDirectly())
        showDirectlyLater();
}

void TImage::showDirectlyLater() {
    if (m_holdShow) {
        m_showHeld = true;
        return;
    }
    if (m_directPosted)
        return;
    m_directPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_directPosted = false;
            if (!showDirectly() && m_direct != nullptr) {
                dropDirect(); // the toolkit paints again
                update();
            }
        },
        Qt::QueuedConnection);
}

bool TImage::showDirectly() {
    if (!mayShowDirectly() || m_picture.Empty() || !isVisible())
        return false;
    const qreal ratio = devicePixelRatioF();
    if (ratio != std::floor(ratio))
        return false; // a fractional ratio: the toolkit places the pixels
    QWidget* top = window();
    const WId parent = top->internalWinId();
    if (parent == 0)
        return false;
    if (m_direct == nullptr || !m_direct->inside(parent)) {
        dropDirect();
        m_direct = m_pictureWindows(parent);
        m_shownSerial = 0;
        if (m_direct == nullptr) {
            m_directNone = true;
            return false;
        }
        // The image controls above this one are drawn into its picture: their moves count.
        if (parentWidget() != nullptr)
            for (TImage* sibling :
                 parentWidget()->findChildren<TImage*>(Qt::FindDirectChildrenOnly))
                if (sibling != this)
                    sibling->installEventFilter(this);
    }
    const QImage& shown = display(true);
    if (shown.isNull() || shown.depth() != 32)
        return false;
    // The marker is drawn into the cached picture itself and taken out again once the picture
    // window is done with it: no second picture of the whole size.
    composeAbove(*this, m_display, m_covered);
    const QPoint at = mapTo(top, QPoint(0, 0)) * ratio;
    const QRect rect(at, m_display.size());
    // The same picture at the same place: only where the marker was and is now can differ.
    const bool samePicture = m_shownSerial == m_displaySerial && m_shownRect == rect;
    QRect changed = samePicture ? m_shownCovered : m_display.rect();
    m_shownCovered = QRect();
    for (const Covered& c : m_covered)
        m_shownCovered |= c.rect;
    changed |= m_shownCovered;
    const bool shownNow = m_direct->show(rect, m_display, changed);
    // A picture window that shows the picture from its own memory, the canvas, also paints the
    // marker from it when uncovered: it stays until the picture is used again.
    if (!m_displayInCanvas)
        restoreCovered(m_display, m_covered);
    m_shownSerial = shownNow ? m_displaySerial : 0;
    m_shownRect = rect;
    return shownNow;
}

void TImage::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    if (m_direct != nullptr)
        showDirectlyLater();
}

void TImage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (m_direct != nullptr)
        showDirectlyLater();
}

void TImage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (m_direct != nullptr || mayShowDirectly())
        showDirectlyLater();
}

void TImage::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    dropDirect(); // its window would stay on the screen
}

void TImage::uncover() const {
    if (m_covered.empty())
        return;
    if (m_direct != nullptr)
        m_direct->settle(); // the server may still be reading the marker's pixels
    restoreCovered(m_display, m_covered);
}

void TImage::dropDirect() {
    uncover();
    if (m_displayInCanvas) {
        // Drawn again into memory of the program's own.
        m_display = QImage();
        m_displayKey = -1;
        m_displayInCanvas = false;
    }
    m_direct.reset();
}

// Watches the sibling images for changes that alter the composed picture. Events pass on to the
// sibling, and the queued call composes after it has handled them.
bool TImage::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        if (m_direct != nullptr)
            showDirectlyLater();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

const QImage& TImage::display() const {
    return display(false);
}

const QImage& TImage::display(bool direct) const {
    uncover();
    const QImage& pic = m_picture.Image();
    // Stretched, the picture fills the control's device pixels, so that each of its pixels shows
    // as whole device pixels whatever the screen's device pixel ratio.
    const qreal ratio = m_stretch ? devicePixelRatioF() : 1.0;
    const QSize target = m_stretch ? deviceSize(size(), ratio) : pic.size();
    if (pic.cacheKey() == m_displayKey && target == m_displaySize)
        return m_display;
    m_displayKey = pic.cacheKey();
    m_displaySize = target;
    ++m_displaySerial;
    QImage img = pic;
    if (m_transparent && !img.isNull() && !img.hasAlphaChannel()) {
        // A bitmap without a mask: its bottom-left colour is the transparent one.
        const QRgb key = img.pixel(0, img.height() - 1);
        img = img.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y) {
            auto* p = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if ((p[x] | 0xFF000000u) == (key | 0xFF000000u))
                    p[x] = 0;
        }
        img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    if (m_stretch) {
        // Stretched straight into the picture window's memory where it lends some: one copy of
        // the whole size less. Drawn elsewhere, never into that memory behind its back.
        QImage canvas;
        if (direct && m_direct != nullptr && !img.hasAlphaChannel())
            canvas = m_direct->canvas(target);
        const uchar* canvasBits = canvas.constBits();
        if (!canvas.isNull() || m_displayInCanvas)
            m_display = std::move(canvas);
        if (m_scaler != nullptr && !img.hasAlphaChannel())
            m_scaler(img, target, m_display);
        else
            stretchReplicate(img, target, m_display, canvasBits != nullptr);
        m_display.setDevicePixelRatio(ratio);
        m_displayInCanvas = canvasBits != nullptr && m_display.constBits() == canvasBits;
    } else {
        m_display = img;
        m_displayInCanvas = false;
    }
    return m_display;
}

QImage TImage::rendered() const {
    // Sized in the control's own units, not device pixels; parts the picture does not reach stay
    // transparent.
    QImage out(size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    const QImage& img = display();
    if (!img.isNull())
        p.drawImage(0, 0, img);
    return out;
}

void TImage::paintEvent(QPaintEvent*) {
    // A picture window covers the control: nothing of the toolkit's painting would show (the
    // marker's moves ask for it).
    if (m_direct != nullptr && m_shownSerial != 0)
        return;
    const QImage& img = display();
    if (img.isNull())
        return;
    QPainter p(this);
    p.drawImage(0, 0, img);
}

void TImage::takeCapture(Qt::MouseButton button) {
    // A capture already held, by whichever control, is left alone.
    if (Application != nullptr && Application->GetCapture() == nullptr)
        Application->SetCapture(this, button);
}

void TImage::mousePressEvent(QMouseEvent* e) {
    e->accept();
    takeCapture(e->button());
    if (e->button() == Qt::LeftButton)
        m_pressed = true;
    OnMouseDown(this, e->button(), e->modifiers(), static_cast<int>(e->position().x()),
                static_cast<int>(e->position().y()));
}

void TImage::mouseReleaseEvent(QMouseEvent* e) {
    // The capture, if this control holds it, has ended with this release already.
    e->accept();
    // Decided before the flag is cleared and before OnMouseUp runs, so a handler that moves or
    // resizes the control cannot change the outcome. A release outside the control is no click.
    const bool click =
        m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    if (e->button() == Qt::LeftButton)
        m_pressed = false;
    OnMouseUp(this, e->button(), e->modifiers(), static_cast<int>(e->position().x()),
              static_cast<int>(e->position().y()));
    if (click)
        OnClick(this);
}

void TImage::mouseDoubleClickEvent(QMouseEvent* e) {
    // The second press of a double click: the double click first, then the press as usual.
    e->accept();
    takeCapture(e->button());
    if (e->button() == Qt::LeftButton) {
        // Qt sends this event in place of the second press, so the flag is set here too. A full
        // double click thus gives down, up, click, double click, down, up, click.
        m_pressed = true;
        OnDblClick(this);
    }
    OnMouseDown(this, e->button(), e->modifiers(), static_cast<int>(e->position().x()),
                static_cast<int>(e->position().y()));
}

void TImage::mouseMoveEvent(QMouseEvent* e) {
    e->accept();
    OnMouseMove(this, e->modifiers(), static_cast<int>(e->position().x()),
                static_cast<int>(e->position().y()));
}
