#pragma once

#include "components/controls.h"
#include "components/form.h"
#include "magnifier/largeview.h"

#include <QPointer>
#include <QScreen>

#include <optional>

// The compact view window: the view alone, framed in black, without a caption. It is 400 x 160
// at every start; it may be resized up to a whole monitor, docked along a monitor's top or
// bottom edge, or given a whole monitor of its own (the large views).
class TDLG_JLUPE : public TForm {
    Q_OBJECT
public:
    TDLG_JLUPE();

    TPanel* PCIMG;
    TImage* IMG;
    TImage* CUR;

    enum class Place { Compact, Top, Bottom, Monitor };
    Place place() const { return m_place; }
    QScreen* monitor() const { return m_screen; }

    // The view where it is larger than the design's, without its bounds (see boundsFor).
    std::optional<magnifier::LargeView> largeView() const;
    // What a large view may show with the pointer at `pointer`: the pointer's monitor, less the
    // view's own strip.
    QRect boundsFor(QPoint pointer) const;
    // Whether the pointer is over the view's own monitor or strip: the view then holds still.
    bool holdsStill(QPoint pointer) const;
    // Fits the view to the window at zoom z: the design's place at the design's size, else as
    // large as the window allows, exact.
    void fitView(float z);

    magnifier::Follow follow() const { return m_follow; }
    void setFollow(magnifier::Follow f);

    // Shows the compact window at the size last chosen in this run, at `at` (outer corner).
    void showCompact(QPoint at);
    void dock(magnifier::Edge edge);
    void toMonitor(QScreen* screen);
    // Grows or shrinks the compact window by `by`, within the design's size and its monitor.
    void resizeBy(QSize by);

    // The monitors of the screen's layout now: a docked or monitor place whose monitor is no
    // longer among them gives way to the compact window; a strip whose monitor changed its size
    // fits itself and its reserved space to the new size.
    void monitorsAre(const QVector<QRect>& monitors);

    static constexpr QSize kDesignSize{408, 168};

public slots:
    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender);
    void IMGDblClick(QObject* Sender);
    void FormMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void windowFlagsApplied() override;

private:
    // Leaves a docked or monitor place: an ordinary window again, hidden.
    void leavePlace();
    void placed(Place place, QScreen* screen, const QRect& geometry);
    QRect stripGeometry() const;
    void reserve();
    Qt::Edges edgesAt(QPoint p) const;
    void screenGone(QScreen* screen);

    Place m_place = Place::Compact;
    QPointer<QScreen> m_screen; // the docked or the monitor place's screen
    QRect m_monitorRect;        // and its monitor's rectangle now
    QVector<QRect> m_monitors;  // the screen's layout as last told while placed
    magnifier::Edge m_edge = magnifier::Edge::Top;
    int m_stripHeight = 0; // chosen by a drag at the free edge; 0: a third of the monitor
    QSize m_compactSize = kDesignSize; // the size last chosen in this run
    magnifier::Follow m_follow = magnifier::Follow::Push;
    float m_z = 2.0f;
    bool m_placing = false;

    // A resize by the window's own edges where the window manager does not make it.
    Qt::Edges m_resizing;
    QPoint m_pressAt;
    QRect m_pressGeometry;
};

extern TDLG_JLUPE* DLG_JLUPE;
