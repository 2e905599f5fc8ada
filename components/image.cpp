#include "image.h"

#include "application.h"
#include "exception.h"

#include <QBitmap>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

#include <cstring>
#include <vector>

QImage stretchReplicate(const QImage& src, QSize to) {
    if (src.isNull() || to.isEmpty())
        return {};
    const bool alpha = src.hasAlphaChannel();
    const QImage::Format f = alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const QImage s = src.format() == f ? src : src.convertToFormat(f);
    QImage out(to, f);
    if (out.isNull())
        return {};
    const int w = s.width();
    const int h = s.height();
    std::vector<int> column(static_cast<size_t>(to.width()));
    for (int x = 0; x < to.width(); ++x)
        column[static_cast<size_t>(x)] =
            static_cast<int>(static_cast<long long>(x) * w / to.width());
    int lastRow = -1;
    for (int y = 0; y < to.height(); ++y) {
        const int sy = static_cast<int>(static_cast<long long>(y) * h / to.height());
        auto* d = reinterpret_cast<quint32*>(out.scanLine(y));
        if (sy == lastRow) {
            // The same source row as the line above: copy that line.
            std::memcpy(d, out.constScanLine(y - 1), static_cast<size_t>(out.bytesPerLine()));
            continue;
        }
        lastRow = sy;
        const auto* sp = reinterpret_cast<const quint32*>(s.constScanLine(sy));
        for (int x = 0; x < to.width(); ++x)
            d[x] = sp[column[static_cast<size_t>(x)]];
    }
    return out;
}

TImage::TImage(QWidget* parent) : QWidget(parent) {
    publish("OnClick", &OnClick);
    publish("OnDblClick", &OnDblClick);
    publish("OnMouseDown", &OnMouseDown);
    publish("OnMouseUp", &OnMouseUp);
    publish("OnMouseMove", &OnMouseMove);
    setMouseTracking(true);
}

void TImage::setStretch(bool on) {
    m_stretch = on;
    update();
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
    QImageReader reader(source);
    QImage img = reader.read();
    if (img.isNull())
        throw Exception("Das Bild \"" + source.toStdString() + "\" kann nicht gelesen werden");
    m_source = source;
    m_picture.Bitmap() = img;
    PictureChanged();
}

void TImage::PictureChanged() {
    if (m_autoSize && !m_picture.Empty() && !m_stretch)
        resize(m_picture.Image().size());
    update();
}

const QImage& TImage::display() const {
    const QImage& pic = m_picture.Image();
    const QSize target = m_stretch ? size() : pic.size();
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
    m_display = m_stretch ? stretchReplicate(img, target) : img;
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
