#pragma once

#include "bitmap.h"
#include "compose.h"
#include "events.h"
#include "stretch.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace platform {
class PictureWindow;
}

// The picture of an image control. Assigning a bitmap or another picture shares its pixels.
class TPicture {
public:
    void Assign(const TBitmap& b) { m_image = b.Image(); }
    void Assign(const TPicture& p) { m_image = p.m_image; }
    // A bitmap's pixels, shared.
    void Assign(const QImage& pixels) { m_image = pixels; }
    // The picture's bitmap; writes to it reach the picture (and no one who shares it).
    QImage& Bitmap() { return m_image; }
    const QImage& Image() const { return m_image; }
    bool Empty() const { return m_image.isNull(); }

private:
    QImage m_image;
};

// An image control: shows its picture at its top-left corner or, with Stretch, stretched to its
// own size by pixel replication. With Transparent, a bitmap's bottom-left colour is not drawn
// (an icon's mask is used as it is). The control takes the pointer over its whole rectangle, and
// a press of any button on it takes the pointer capture (see TApplication::SetCapture).
class TImage : public QWidget, public TEventHost {
    Q_OBJECT
    Q_PROPERTY(QString Picture READ pictureSource WRITE loadPicture)
    Q_PROPERTY(bool Stretch READ Stretch WRITE setStretch)
    Q_PROPERTY(bool Transparent READ Transparent WRITE setTransparent)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE setAutoSize)
public:
    explicit TImage(QWidget* parent = nullptr);
    ~TImage() override;

    TPicture& Picture() { return m_picture; }
    // Call after changing the picture: repaints and, with AutoSize, takes the picture's size.
    void PictureChanged();
    // While held, what the picture window would show at the loop's next pass waits; released,
    // it is shown at once (`now`), or at the next pass as without the hold.
    void holdShow();
    void releaseShow(bool now);

    bool Stretch() const { return m_stretch; }
    void setStretch(bool on);
    bool Transparent() const { return m_transparent; }
    void setTransparent(bool on);
    bool AutoSize() const { return m_autoSize; }
    void setAutoSize(bool on);

    // Delphi-style placement within the parent.
    int Left() const { return x(); }
    int Top() const { return y(); }
    void setLeft(int left) { move(left, y()); }
    void setTop(int top) { move(x(), top); }

    QString pictureSource() const { return m_source; }
    // Loads the picture from a file of the resources; raises Exception when it cannot be read.
    void loadPicture(const QString& source);

    // How a stretched picture is enlarged: by pixel replication (nullptr, the default) or by
    // this function, which writes the picture at the given size into its third argument.
    using Scaler = void (*)(const QImage& src, QSize to, QImage& out);
    Scaler scaler() const { return m_scaler; }
    void setScaler(Scaler scaler);

    // Where a stretched, opaque picture can go to the screen without the toolkit's painting: a
    // maker of the window system's picture windows inside a native window (see
    // platform::Windows::createPictureWindow). Without one, the default, the toolkit paints.
    using PictureWindows = std::function<std::unique_ptr<platform::PictureWindow>(WId parent)>;
    void setPictureWindows(PictureWindows make);
    const PictureWindows& pictureWindows() const { return m_pictureWindows; }

    // The image as this control shows it (stretched, transparent), at the control's size.
    QImage rendered() const;
    // The picture as this control draws it (stretched, transparent), cached while the picture
    // and the size stay the same.
    const QImage& display() const;

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

protected:
    void paintEvent(QPaintEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    // A press takes the pointer capture for this control when no one holds it.
    void takeCapture(Qt::MouseButton button);

    TPicture m_picture;
    QString m_source;
    bool m_stretch = false;
    bool m_transparent = false;
    bool m_autoSize = false;
    bool m_pressed = false;
    Scaler m_scaler = nullptr;
    // holdShow(): the showing waits, and whether it was asked for meanwhile.
    bool m_holdShow = false;
    bool m_showHeld = false;

    // A stretched, opaque picture at a whole device pixel ratio goes to the screen through a
    // picture window where the control was given them, with the image controls stacked above
    // it (the marker) drawn in, once for all changes of a pass of the event loop. That spares
    // the toolkit's repaint and its wait for the server before each one.
    bool showDirectly();
    void showDirectlyLater();
    // Whether the picture may go through a picture window, one not made yet included.
    bool mayShowDirectly() const { return !m_directNone && m_stretch && !m_transparent; }
    PictureWindows m_pictureWindows;
    std::unique_ptr<platform::PictureWindow> m_direct;
    bool m_directNone = true; // no picture windows: given none, or the window system has none
    bool m_directPosted = false;
    // What the marker covers while the picture is shown. In the picture window's canvas the
    // marker stays drawn until the picture is used again (uncover).
    mutable std::vector<Covered> m_covered;
    void uncover() const;
    // The picture window goes; the picture is no longer drawn into its memory.
    void dropDirect();
    // What the picture window shows: the picture (which one display() made), its place and the
    // marker's part.
    quint64 m_shownSerial = 0;
    QRect m_shownRect;
    QRect m_shownCovered;

    // display(), drawn into the picture window's canvas when `direct`.
    const QImage& display(bool direct) const;
    // What was last drawn, kept while the picture and the size stay the same.
    mutable QImage m_display;
    mutable bool m_displayInCanvas = false;
    mutable qint64 m_displayKey = -1;
    mutable QSize m_displaySize;
    mutable quint64 m_displaySerial = 0; // counts the pictures made, from 1
};
