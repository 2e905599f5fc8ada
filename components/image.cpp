#include "image.h"

#include "application.h"
#include "exception.h"

#include "platform/platform.h"

#include <QBitmap>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Each source pixel of the row becomes K target pixels.
template <int K> void widen(const quint32* sp, quint32* d, int w) {
    for (int sx = 0; sx < w; ++sx, d += K) {
        const quint32 v = sp[sx];
        for (int j = 0; j < K; ++j)
            d[j] = v;
    }
}

// Writes a picture of the given size, stretched by pixel replication, into out, which has the
// target size. row(sy) gives source row sy in out's 32-bit format; it is asked for each row once,
// top to bottom.
template <class Row> void replicateInto(QSize size, Row row, QImage& out) {
    const int w = size.width();
    const int h = size.height();
    const int tw = out.width();
    const int th = out.height();
    const int k = tw % w == 0 ? tw / w : 0; // a whole factor across, or 0
    std::vector<int> column;
    if (k != 1 && k != 2 && k != 4 && k != 8 && k != 10) {
        column.resize(static_cast<size_t>(tw));
        for (int x = 0; x < tw; ++x)
            column[static_cast<size_t>(x)] = static_cast<int>(static_cast<long long>(x) * w / tw);
    }
    int lastRow = -1;
    for (int y = 0; y < th; ++y) {
        const int sy = static_cast<int>(static_cast<long long>(y) * h / th);
        auto* d = reinterpret_cast<quint32*>(out.scanLine(y));
        if (sy == lastRow) {
            // The same source row as the line above: copy that line.
            std::memcpy(d, out.constScanLine(y - 1), static_cast<size_t>(tw) * 4);
            continue;
        }
        lastRow = sy;
        const quint32* sp = row(sy);
        switch (k) {
        case 1:
            std::memcpy(d, sp, static_cast<size_t>(tw) * 4);
            break;
        case 2:
            widen<2>(sp, d, w);
            break;
        case 4:
            widen<4>(sp, d, w);
            break;
        case 8:
            widen<8>(sp, d, w);
            break;
        case 10:
            widen<10>(sp, d, w);
            break;
        default:
            for (int x = 0; x < tw; ++x)
                d[x] = sp[column[static_cast<size_t>(x)]];
        }
    }
}

// The rows of an indexed picture (the greys) in 32 bits, one look-up per pixel, so that the
// picture needs no converted copy.
class IndexedRows {
public:
    explicit IndexedRows(const QImage& src) : m_src(src), m_row(static_cast<size_t>(src.width())) {
        const QVector<QRgb> colors = src.colorTable();
        // The palette of the 256 greys needs no table.
        m_ramp = colors.size() == 256;
        for (int i = 0; m_ramp && i < 256; ++i)
            m_ramp = (colors[i] | 0xFF000000u) == qRgb(i, i, i);
        m_table.fill(0xFF000000u); // an index beyond the colours is black
        for (int i = 0; i < colors.size() && i < 256; ++i)
            m_table[static_cast<size_t>(i)] = colors[i] | 0xFF000000u;
    }

    const quint32* operator()(int y) {
        const uchar* __restrict s = m_src.constScanLine(y);
        quint32* __restrict d = m_row.data();
        const int w = m_src.width();
        if (m_ramp)
            for (int x = 0; x < w; ++x)
                d[x] = 0xFF000000u | quint32(s[x]) << 16 | quint32(s[x]) << 8 | s[x];
        else
            for (int x = 0; x < w; ++x)
                d[x] = m_table[s[x]];
        return d;
    }

private:
    const QImage& m_src;
    std::vector<quint32> m_row;
    std::array<quint32, 256> m_table;
    bool m_ramp;
};

} // namespace

QSize deviceSize(QSize size, qreal ratio) {
    if (ratio == 1.0)
        return size;
    return {qRound(size.width() * ratio), qRound(size.height() * ratio)};
}

QImage stretchReplicate(const QImage& src, QSize to) {
    QImage out;
    stretchReplicate(src, to, out);
    return out;
}

void stretchReplicate(const QImage& src, QSize to, QImage& out) {
    if (src.isNull() || to.isEmpty()) {
        out = QImage();
        return;
    }
    const QImage::Format f =
        src.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    // The pixels of out are written over where nobody else holds them.
    if (out.size() != to || out.format() != f || !out.isDetached())
        out = QImage(to, f);
    if (out.isNull())
        return;
    if (src.format() == QImage::Format_Indexed8 && f == QImage::Format_RGB32) {
        replicateInto(src.size(), IndexedRows(src), out);
        return;
    }
    const QImage s = src.format() == f ? src : src.convertToFormat(f);
    if (s.isNull()) {
        out = QImage();
        return;
    }
    replicateInto(
        s.size(), [&s](int y) { return reinterpret_cast<const quint32*>(s.constScanLine(y)); },
        out);
}

TImage::TImage(QWidget* parent) : QWidget(parent) {
    publish("OnClick", &OnClick);
    publish("OnDblClick", &OnDblClick);
    publish("OnMouseDown", &OnMouseDown);
    publish("OnMouseUp", &OnMouseUp);
    publish("OnMouseMove", &OnMouseMove);
    setMouseTracking(true);
}

TImage::~TImage() = default;

void TImage::setStretch(bool on) {
    m_stretch = on;
    update();
}

void TImage::setScaler(Scaler scaler) {
    if (scaler == m_scaler)
        return;
    m_scaler = scaler;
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
    else if (!m_directNone && m_stretch && !m_transparent && isVisible()) {
        update(); // painted once by the toolkit, then through the platform's window
        showDirectlyLater();
    } else
        update();
}

void TImage::showDirectlyLater() {
    if (m_directPosted)
        return;
    m_directPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_directPosted = false;
            if (!showDirectly() && m_direct != nullptr) {
                m_direct.reset(); // the toolkit paints again
                update();
            }
        },
        Qt::QueuedConnection);
}

bool TImage::showDirectly() {
    if (m_directNone || !m_stretch || m_transparent || m_picture.Empty() || !isVisible())
        return false;
    const qreal ratio = devicePixelRatioF();
    if (ratio != std::floor(ratio))
        return false; // a fractional ratio: the toolkit places the pixels
    QWidget* top = window();
    const WId parent = top->internalWinId();
    if (parent == 0)
        return false;
    if (m_direct == nullptr || !m_direct->inside(parent)) {
        m_direct = platform::current().CreatePictureWindow(parent);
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
    const QImage& shown = display();
    if (shown.isNull() || shown.depth() != 32)
        return false;
    if (m_composed.size() != shown.size() || m_composed.format() != shown.format())
        m_composed = QImage(shown.size(), shown.format());
    for (int y = 0; y < shown.height(); ++y)
        std::memcpy(m_composed.scanLine(y), shown.constScanLine(y),
                    static_cast<size_t>(shown.bytesPerLine()));
    m_composed.setDevicePixelRatio(shown.devicePixelRatio());
    if (parentWidget() != nullptr) {
        QPainter p(&m_composed);
        bool above = false;
        for (QObject* o : parentWidget()->children()) {
            if (o == this) {
                above = true;
                continue;
            }
            auto* sibling = qobject_cast<TImage*>(o);
            if (!above || sibling == nullptr || !sibling->isVisible() ||
                !sibling->geometry().intersects(geometry()))
                continue;
            const QImage& img = sibling->display();
            if (!img.isNull())
                p.drawImage(sibling->pos() - pos(), img);
        }
    }
    const QPoint at = mapTo(top, QPoint(0, 0)) * ratio;
    return m_direct->show(QRect(at, m_composed.size()), m_composed);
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
    if (m_direct != nullptr || (!m_directNone && m_stretch && !m_transparent))
        showDirectlyLater();
}

void TImage::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    m_direct.reset(); // its window would stay on the screen
}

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
    const QImage& pic = m_picture.Image();
    // Stretched, the picture fills the control's device pixels, so that each of its pixels shows
    // as whole device pixels whatever the screen's device pixel ratio.
    const qreal ratio = m_stretch ? devicePixelRatioF() : 1.0;
    const QSize target = m_stretch ? deviceSize(size(), ratio) : pic.size();
    if (pic.cacheKey() == m_displayKey && target == m_displaySize)
        return m_display;
    m_displayKey = pic.cacheKey();
    m_displaySize = target;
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
        if (m_scaler != nullptr && !img.hasAlphaChannel())
            m_scaler(img, target, m_display);
        else
            stretchReplicate(img, target, m_display);
        m_display.setDevicePixelRatio(ratio);
    } else
        m_display = img;
    return m_display;
}

QImage TImage::rendered() const {
    QImage out(size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    const QImage& img = display();
    if (!img.isNull())
        p.drawImage(0, 0, img);
    return out;
}

void TImage::paintEvent(QPaintEvent*) {
    const QImage& img = display();
    if (img.isNull())
        return;
    QPainter p(this);
    p.drawImage(0, 0, img);
}

void TImage::takeCapture(Qt::MouseButton button) {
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
