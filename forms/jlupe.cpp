#include "jlupe.h"

#include "keys.h"
#include "largeviews.h"
#include "lupe.h"
#include "viewmenu.h"

#include "components/mouse.h"
#include "platform/platform.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <utility>

TDLG_JLUPE* DLG_JLUPE = nullptr;

namespace {
Q_LOGGING_CATEGORY(lcLargeView, "lupe.view", QtWarningMsg)

// The black frame around the compact and the docked view.
constexpr int kFrame = 4;
// How near the window's edge a press starts a resize.
constexpr int kGrip = 6;

QScreen* screenAt(QPoint p) {
    QScreen* s = QGuiApplication::screenAt(p);
    return s != nullptr ? s : QGuiApplication::primaryScreen();
}
} // namespace

TDLG_JLUPE::TDLG_JLUPE()
    : TForm(QStringLiteral("jlupe")), PCIMG(control<TPanel>("PCIMG")), IMG(control<TImage>("IMG")),
      CUR(control<TImage>("CUR")) {}

void TDLG_JLUPE::FormCreate(QObject*) {
    // Titled for what it is, as a screen reader and the task list name it: the main window's
    // title after the compact window's name.
    setWindowTitle(tr("Kompaktes Fenster – %1").arg(windowTitle()));
    PCIMG->setDoubleBuffered(true);
    setDoubleBuffered(true);
    if (DLG_LUPE != nullptr)
        IMG->setPictureWindows(DLG_LUPE->IMG->pictureWindows()); // as the main view shows
    if (DLG_LUPE != nullptr && DLG_LUPE->viewMenu() != nullptr)
        DLG_LUPE->viewMenu()->attach(this);
    if (DLG_LUPE != nullptr && DLG_LUPE->windowKeys() != nullptr)
        DLG_LUPE->windowKeys()->attachCompact(this);
    // The design's size is the smallest; the window manager's and the window's own edges make
    // it larger.
    setMinimumSize(kDesignSize);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    for (QObject* o : {static_cast<QObject*>(PCIMG), static_cast<QObject*>(IMG)})
        o->installEventFilter(this);
    connect(qApp, &QGuiApplication::screenRemoved, this, &TDLG_JLUPE::screenGone);
    if (DLG_LUPE != nullptr) {
        installEventFilter(DLG_LUPE); // shown, hidden, resized: the view's tick wakes
        if (DLG_LUPE->largeViews() != nullptr)
            DLG_LUPE->largeViews()->attach(this);
    }
}

void TDLG_JLUPE::FormClose(QObject*) {
    DLG_LUPE->Show();
}

void TDLG_JLUPE::IMGDblClick(QObject*) {
    const QPoint at(Left(), Top());
    leavePlace();
    DLG_LUPE->setTop(at.y());
    DLG_LUPE->setLeft(at.x());
    hide();
    DLG_LUPE->Show();
}

void TDLG_JLUPE::FormMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {
    if (m_place == Place::Compact)
        Mouse::DragWindow(windowHandle());
}

std::optional<magnifier::LargeView> TDLG_JLUPE::largeView() const {
    if (m_place == Place::Compact && size() == kDesignSize)
        return std::nullopt;
    const qreal ratio = IMG->devicePixelRatioF();
    return magnifier::LargeView{(QSizeF(IMG->size()) * ratio).toSize(), m_follow, QRect()};
}

QRect TDLG_JLUPE::boundsFor(QPoint pointer) const {
    // Placed, the screen's layout as last told: the toolkit may learn late of a change.
    QRect monitor;
    if (m_place != Place::Compact)
        for (const QRect& m : m_monitors)
            if (m.contains(pointer)) {
                monitor = m;
                break;
            }
    if (monitor.isEmpty()) {
        QScreen* s = screenAt(pointer);
        if (s == nullptr)
            return {};
        monitor = s->geometry();
    }
    if ((m_place == Place::Top || m_place == Place::Bottom) && monitor == m_monitorRect)
        return magnifier::besideStrip(m_edge, monitor, geometry());
    return monitor;
}

bool TDLG_JLUPE::holdsStill(QPoint pointer) const {
    switch (m_place) {
    case Place::Monitor:
        return m_screen != nullptr && m_screen->geometry().contains(pointer);
    case Place::Top:
    case Place::Bottom:
        return geometry().contains(pointer);
    case Place::Compact:
        break;
    }
    return false;
}

void TDLG_JLUPE::fitView(float z) {
    m_z = z;
    if (!largeView()) {
        IMG->setGeometry(kFrame, kFrame, kDesignSize.width() - 2 * kFrame,
                         kDesignSize.height() - 2 * kFrame);
        return;
    }
    const int frame = m_place == Place::Monitor ? 0 : kFrame;
    const QRect area = rect().adjusted(frame, frame, -frame, -frame);
    IMG->setGeometry(magnifier::exactViewRect(area.size(), z).translated(area.topLeft()));
}

void TDLG_JLUPE::setFollow(magnifier::Follow f) {
    m_follow = f;
}

void TDLG_JLUPE::resizeEvent(QResizeEvent* e) {
    TForm::resizeEvent(e);
    PCIMG->setGeometry(rect());
    if (m_place == Place::Compact && !m_placing)
        m_compactSize = size();
    fitView(m_z);
}

void TDLG_JLUPE::showCompact(QPoint at) {
    leavePlace();
    resize(m_compactSize);
    // Within the monitor it is shown on, as far as it fits.
    const QRect avail = screenAt(at)->availableGeometry();
    const QSize s = size().boundedTo(avail.size());
    resize(s);
    setLeft(std::clamp(at.x(), avail.left(), avail.right() + 1 - s.width()));
    setTop(std::clamp(at.y(), avail.top(), avail.bottom() + 1 - s.height()));
    Show();
}

void TDLG_JLUPE::dock(magnifier::Edge edge) {
    QScreen* s = screenAt(Mouse::CursorPos());
    leavePlace();
    m_edge = edge;
    const QRect strip =
        magnifier::dockedStrip(edge, s->geometry(), m_stripHeight, kDesignSize.height());
    placed(edge == magnifier::Edge::Top ? Place::Top : Place::Bottom, s, strip);
}

void TDLG_JLUPE::toMonitor(QScreen* screen) {
    leavePlace();
    placed(Place::Monitor, screen, screen->geometry());
}

void TDLG_JLUPE::placed(Place place, QScreen* screen, const QRect& geometry) {
    hide();
    m_placing = true;
    m_place = place;
    m_screen = screen;
    m_monitorRect = screen->geometry();
    m_monitors.clear();
    setGeometry(geometry);
    winId();
    if (place == Place::Monitor)
        setWindowState(Qt::WindowFullScreen);
    else
        reserve();
    Show();
    m_placing = false;
    fitView(m_z);
}

void TDLG_JLUPE::reserve() {
    if (m_screen == nullptr || (m_place != Place::Top && m_place != Place::Bottom))
        return;
    // The desktop of the layout last told, else the toolkit's.
    QRect desktop;
    for (const QRect& m : m_monitors)
        desktop |= m;
    if (desktop.isEmpty())
        desktop = m_screen->virtualGeometry();
    static bool told = false;
    if (!platform::current().windows().setPanel(
            winId(), magnifier::strutPartial(m_edge, geometry(), desktop)) &&
        !std::exchange(told, true))
        qCInfo(lcLargeView) << "the docked view reserves no space: the window system has no panels";
}

void TDLG_JLUPE::windowFlagsApplied() {
    // The toolkit wrote its own window type over the panel's when the program was deactivated
    // or activated: a window manager would then keep the strip off the space it reserves
    // (Mutter moved it below itself).
    reserve();
}

void TDLG_JLUPE::leavePlace() {
    if (m_place == Place::Compact)
        return;
    hide();
    if (m_place == Place::Monitor)
        setWindowState(Qt::WindowNoState);
    else
        platform::current().windows().setPanel(winId(), std::nullopt);
    m_place = Place::Compact;
    m_screen = nullptr;
    resize(m_compactSize);
}

void TDLG_JLUPE::resizeBy(QSize by) {
    if (m_place != Place::Compact)
        return;
    const QRect avail = screenAt(geometry().center())->availableGeometry();
    resize((size() + by).expandedTo(kDesignSize).boundedTo(avail.size()));
}

void TDLG_JLUPE::monitorsAre(const QVector<QRect>& monitors) {
    if (m_place == Place::Compact || monitors == m_monitors)
        return;
    m_monitors = monitors;
    if (monitors.contains(m_monitorRect))
        return;
    if (m_place == Place::Top || m_place == Place::Bottom) {
        // Its monitor at another size keeps its top-left corner: the strip follows, a third of
        // the new height unless its height was chosen.
        for (const QRect& m : monitors)
            if (m.topLeft() == m_monitorRect.topLeft()) {
                m_monitorRect = m;
                setGeometry(magnifier::dockedStrip(m_edge, m, m_stripHeight, kDesignSize.height()));
                reserve();
                fitView(m_z);
                return;
            }
    }
    screenGone(m_screen);
}

void TDLG_JLUPE::screenGone(QScreen* screen) {
    if (m_place == Place::Compact || (m_screen != nullptr && m_screen != screen))
        return;
    const bool shown = isVisible();
    leavePlace();
    if (shown) {
        QScreen* other = QGuiApplication::primaryScreen();
        for (QScreen* s : QGuiApplication::screens())
            if (s != screen)
                other = s;
        showCompact(other->availableGeometry().topLeft());
    }
}

Qt::Edges TDLG_JLUPE::edgesAt(QPoint p) const {
    // The right and the bottom edge and their corner: the frame's top and left drag the
    // window, as they always have.
    Qt::Edges e;
    if (p.x() >= width() - kGrip)
        e |= Qt::RightEdge;
    if (p.y() >= height() - kGrip)
        e |= Qt::BottomEdge;
    switch (m_place) {
    case Place::Compact:
        return e;
    case Place::Top:
        return e & Qt::BottomEdge; // the free edge alone
    case Place::Bottom:
        return p.y() < kGrip ? Qt::Edges(Qt::TopEdge) : Qt::Edges();
    case Place::Monitor:
        break;
    }
    return {};
}

bool TDLG_JLUPE::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
    case QEvent::Wheel: {
        auto* w = static_cast<QWheelEvent*>(e);
        if (w->modifiers() != Qt::ControlModifier || w->angleDelta().y() == 0 ||
            DLG_LUPE == nullptr || DLG_LUPE->viewMenu() == nullptr)
            break;
        DLG_LUPE->viewMenu()->stepZoom(w->angleDelta().y() > 0 ? 1 : -1);
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        const Qt::Edges edges = edgesAt(mapFromGlobal(m->globalPosition().toPoint()));
        if (m->button() != Qt::LeftButton || !edges)
            break;
        // The window manager's resize where there is one; else the window's own.
        if (m_place == Place::Compact && windowHandle() != nullptr &&
            windowHandle()->startSystemResize(edges))
            return true;
        m_resizing = edges;
        m_pressAt = m->globalPosition().toPoint();
        m_pressGeometry = geometry();
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_resizing)
            break;
        const QPoint d = static_cast<QMouseEvent*>(e)->globalPosition().toPoint() - m_pressAt;
        const QRect limit = screenAt(m_pressGeometry.center())->geometry();
        const QSize least = kDesignSize;
        QRect r = m_pressGeometry;
        if (m_resizing & Qt::LeftEdge)
            r.setLeft(std::clamp(r.left() + d.x(), limit.left(), r.right() + 1 - least.width()));
        if (m_resizing & Qt::RightEdge)
            r.setRight(std::clamp(r.right() + d.x(), r.left() + least.width() - 1, limit.right()));
        if (m_resizing & Qt::TopEdge)
            r.setTop(std::clamp(r.top() + d.y(), limit.top(), r.bottom() + 1 - least.height()));
        if (m_resizing & Qt::BottomEdge)
            r.setBottom(
                std::clamp(r.bottom() + d.y(), r.top() + least.height() - 1, limit.bottom()));
        setGeometry(r);
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!m_resizing)
            break;
        m_resizing = {};
        if (m_place == Place::Top || m_place == Place::Bottom) {
            m_stripHeight = height();
            reserve();
        }
        return true;
    default:
        break;
    }
    return TForm::eventFilter(watched, e);
}
