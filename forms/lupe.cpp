#include "lupe.h"

#include "focusfollow.h"
#include "jlupe.h"
#include "keys.h"
#include "largetextview.h"
#include "largeviews.h"
#include "readaloud.h"
#include "viewmenu.h"

#include "components/accessible.h"
#include "components/application.h"
#include "components/mouse.h"
#include "magnifier/grey.h"
#include "magnifier/viewcycle.h"
#include "magnifier/zoom.h"
#include "platform/focus.h"
#include "platform/platform.h"

#include <QEvent>
#include <QScopedValueRollback>
#include <QScreen>

#include <algorithm>
#include <array>
#include <exception>

TDLG_LUPE* DLG_LUPE = nullptr;

namespace {
// Tells the view of its new picture once the tick's work on it is over, also when the greys
// raise and end the tick: the view then shows the copy in its colours.
struct PictureChangedOnExit {
    TImage* image;
    ~PictureChangedOnExit() { image->PictureChanged(); }
};

// Following fluidly, the views are shown at the end of the tick instead of at the loop's next
// pass: one pass less for each of up to a frame's worth of ticks a second. A tick that ends by
// an exception leaves them to the next pass, as without.
class ShowAtTickEnd {
public:
    explicit ShowAtTickEnd(std::array<TImage*, 2> images) : m_images(images) {
        for (TImage* i : m_images)
            if (i != nullptr)
                i->holdShow();
    }
    ~ShowAtTickEnd() {
        const bool now = std::uncaught_exceptions() == m_exceptions;
        for (TImage* i : m_images)
            if (i != nullptr)
                i->releaseShow(now);
    }
    ShowAtTickEnd(const ShowAtTickEnd&) = delete;
    ShowAtTickEnd& operator=(const ShowAtTickEnd&) = delete;

private:
    std::array<TImage*, 2> m_images;
    int m_exceptions = std::uncaught_exceptions();
};
} // namespace

TDLG_LUPE::TDLG_LUPE()
    : TForm(QStringLiteral("lupe")), Timer1(control<TTimer>("Timer1")),
      BTN(control<TSpeedButton>("BTN")), Bevel1(control<TBevel>("Bevel1")),
      P1(control<TPanel>("P1")), IMG1(control<TImage>("IMG1")), CG(control<TCGauge>("CG")),
      CUR_IMG(control<TImage>("CUR_IMG")), PCIMG(control<TPanel>("PCIMG")),
      IMG(control<TImage>("IMG")), RadioGroup1(control<QGroupBox>("RadioGroup1")),
      RBZ1(control<QRadioButton>("RBZ1")), RBZ2(control<QRadioButton>("RBZ2")),
      RBZ4(control<QRadioButton>("RBZ4")), RBZ10(control<QRadioButton>("RBZ10")),
      RBZ25(control<QRadioButton>("RBZ25")), RBZ3(control<QRadioButton>("RBZ3")),
      RBZ8(control<QRadioButton>("RBZ8")), SW(control<QCheckBox>("SW")),
      INV(control<QCheckBox>("INV")), MOUSE(control<QCheckBox>("MOUSE")),
      CUR(control<TImage>("CUR")) {}

TDLG_LUPE::~TDLG_LUPE() = default;

// The array carries no names, so zoomFromButtons() can tell the buttons only by this order, in
// which RBZ8 comes last and not after RBZ4.
std::array<bool, 7> TDLG_LUPE::zoomButtons() const {
    return {RBZ1->isChecked(),  RBZ2->isChecked(),  RBZ3->isChecked(), RBZ4->isChecked(),
            RBZ10->isChecked(), RBZ25->isChecked(), RBZ8->isChecked()};
}

magnifier::ViewControls TDLG_LUPE::readControls() const {
    magnifier::ViewControls c;
    c.z = magnifier::zoomFromButtons(zoomButtons());
    c.pickUp = CUR_IMG->isHidden();
    c.follow = MOUSE->isChecked();
    c.invert = INV->isChecked();
    c.greys = SW->isChecked();
    c.compact = DLG_JLUPE != nullptr && DLG_JLUPE->isVisible();
    c.pinned = P1->Tag() == 1;
    c.ratio = IMG->devicePixelRatioF();
    c.fluid = m_fluid;
    if (c.compact)
        c.large = DLG_JLUPE->largeView();
    if (c.large && m_large != nullptr && m_large->highZoom() > 0.0f)
        c.z = m_large->highZoom();
    return c;
}

// Does nothing until FormCreate has made the cycle.
void TDLG_LUPE::wakeUp() {
    if (m_cycle)
        m_cycle->wake();
}

void TDLG_LUPE::showNow() {
    if (m_cycle->resting())
        wakeUp();
    else
        Timer1->tickNow();
}

bool TDLG_LUPE::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ScreenChangeInternal:
    case QEvent::Resize:
        wakeUp();
        break;
    default:
        break;
    }
    return TForm::eventFilter(watched, event);
}

void TDLG_LUPE::FormCreate(QObject*) {
    m_cycle = std::make_unique<magnifier::ViewCycle>(platform::current(), [this](bool rest) {
        if (rest)
            Timer1->rest();
        else
            Timer1->wake();
    });
    PCIMG->setDoubleBuffered(true);
    setDoubleBuffered(true);
    // The view goes to the screen through the window system's picture windows where it has
    // them (asked of the platform of the moment: a test or benchmark installs another).
    IMG->setPictureWindows(
        [](WId parent) { return platform::current().windows().createPictureWindow(parent); });
    m_follow = new FocusFollow(this, [this] {
        const magnifier::ViewControls c = readControls();
        return magnifier::ViewFrame::of(c.z, c.ratio);
    });
    m_viewMenu = new ViewMenu(this, m_follow);
    m_largeText = new LargeTextView(this, [this] {
        // A text came or went: the next tick shows it, or copies the screen again.
        if (m_cycle)
            m_cycle->repaint();
    });
    m_viewMenu->addLargeText(m_largeText);
    m_reading = new ReadAloud(
        this, m_largeText,
        [this](QRect word) {
            // The word being read shows where the picture shows: the view goes there now.
            m_follow->followWord(word);
            showNow();
        },
        [this] { m_follow->readingStarted(); });
    m_viewMenu->addReading(m_reading);
    m_viewMenu->attach(this);
    m_keys = new WindowKeys(this, m_viewMenu);
    m_large = new LargeViews(this, m_viewMenu);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{RBZ1, RBZ2, RBZ3, RBZ4, RBZ10,
                                                                      RBZ25, RBZ8, SW, INV, MOUSE})
        connect(b, &QAbstractButton::toggled, this, [this] { wakeUp(); });
    connect(&platform::focusTracker(), &platform::FocusTracker::reported, this,
            [this] { showNow(); });
    installEventFilter(this);
    CUR_IMG->installEventFilter(this);
    // What the screen must tell the user goes to the message display; the ticks go on.
    platform::Screen* screen = &platform::current().screen();
    screen->setNotice([screen](const QString& text) {
        if (Application != nullptr)
            Application->HandleException(platform::Error(text.toStdString()), screen);
    });
}

void TDLG_LUPE::Timer1Timer(QObject*) {
    m_sinceTick.start();
    const ShowAtTickEnd shown(
        m_fluid ? std::array<TImage*, 2>{IMG, DLG_JLUPE != nullptr ? DLG_JLUPE->IMG : nullptr}
                : std::array<TImage*, 2>{});
    const QScopedValueRollback ticking(m_ticking, true);
    magnifier::ViewControls controls = readControls();
    if (controls.frozen()) {
        m_cycle->freeze();
        return;
    }
    const QPoint pointer = Mouse::CursorPos(); // raises when it cannot be read
    QPoint centre = m_follow->centre(pointer, controls.pickUp);
    if (controls.large && DLG_JLUPE->place() != TDLG_JLUPE::Place::Compact) {
        // The toolkit may learn late of a monitor gone; the screen's layout tells at once.
        if (const std::optional<platform::ScreenLayout> layout =
                platform::current().screen().layout())
            DLG_JLUPE->monitorsAre(layout->monitors);
        controls = readControls();
    }
    if (controls.large) {
        // A large view fills its window exactly at this zoom, holds still while the pointer is
        // over the view itself, and shows only what lies beside it.
        DLG_JLUPE->fitView(controls.z);
        controls.large = DLG_JLUPE->largeView();
        if (DLG_JLUPE->holdsStill(pointer) && m_heldCentre)
            centre = *m_heldCentre;
        m_heldCentre = centre;
        controls.large->bounds = DLG_JLUPE->boundsFor(centre);
    } else {
        m_heldCentre.reset();
    }
    const QPoint shift = m_follow->markerShift(); // on the caret while the view stays still
    const magnifier::ViewTick t = m_cycle->tick(controls, centre, pointer);
    if (t.picture) {
        IMG->Picture().Assign(*t.picture);
        const PictureChangedOnExit changed{IMG};
        if (controls.greys)
            MakeSW(nullptr);
    }
    if (m_largeText->isOn() || m_markerHidden)
        showLargeText(controls, pointer);
    CUR->setTop(IMG->Top() + t.marker + shift.y());
    CUR->setLeft(IMG->Left() + t.marker + shift.x());
    if (controls.compact) {
        // The compact view shares the view's picture; assigned again only when it is another.
        if (DLG_JLUPE->IMG->Picture().Image().cacheKey() != IMG->Picture().Image().cacheKey()) {
            DLG_JLUPE->IMG->Picture().Assign(IMG->Picture());
            DLG_JLUPE->IMG->PictureChanged();
        }
        if (controls.large) {
            const QPoint at = DLG_JLUPE->IMG->pos() + t.markerAt + shift;
            DLG_JLUPE->CUR->move(at);
        } else {
            DLG_JLUPE->CUR->setTop(CUR->Top());
            DLG_JLUPE->CUR->setLeft(CUR->Left());
        }
        if (t.raiseCompact)
            DLG_JLUPE->BringToFront();
    }
    m_cycle->applied();
}

void TDLG_LUPE::showLargeText(const magnifier::ViewControls& controls, QPoint pointer) {
    // Asked at the caret's middle while it leads, else under the pointer.
    m_largeText->follow(m_follow->focusLeads() ? m_follow->caretMiddle() : pointer);
    const QSize view = (QSizeF(IMG->size()) * controls.ratio).toSize();
    const QImage* text = m_largeText->picture(controls.z, view, controls.invert, controls.greys);
    // The marker would hide the word.
    m_markerHidden = text != nullptr;
    CUR->setVisible(!m_markerHidden);
    if (DLG_JLUPE != nullptr)
        DLG_JLUPE->CUR->setVisible(!m_markerHidden);
    if (text == nullptr || IMG->Picture().Image().cacheKey() == text->cacheKey())
        return;
    IMG->Picture().Assign(*text);
    IMG->PictureChanged();
}

void TDLG_LUPE::setFluid(bool on) {
    if (on == m_fluid)
        return;
    m_fluid = on;
    if (m_frame == nullptr) {
        m_frame = new QTimer(this);
        m_frame->setSingleShot(true);
        m_frame->setTimerType(Qt::PreciseTimer);
        connect(m_frame, &QTimer::timeout, this, [this] { Timer1->tickHere(); });
    }
    m_frame->stop();
    platform::Screen& screen = platform::current().screen();
    if (!on || !screen.followMotion([this] { pointerMoved(); }, frameMs()))
        screen.followMotion(nullptr, 0);
}

qint64 TDLG_LUPE::frameMs() const {
    // A frame of the display the view is on.
    const QScreen* s = screen();
    const qreal hz = s != nullptr && s->refreshRate() > 1.0 ? s->refreshRate() : 60.0;
    return std::clamp(qint64(1000.0 / hz), qint64(4), qint64(50));
}

void TDLG_LUPE::pointerMoved() {
    // A tick waits for the frame's end already: it shows this motion too.
    if (m_frame->isActive())
        return;
    if (readControls().frozen())
        return;
    if (m_cycle->resting()) {
        wakeUp();
        return;
    }
    // One tick a frame of the display the view is on, the first at once.
    const qint64 frameMs = this->frameMs();
    const qint64 since = m_sinceTick.isValid() ? m_sinceTick.elapsed() : frameMs;
    // Called from the loop (the motions' own connection) the tick runs here; from within a
    // tick (motions read with the other events) it comes at the loop's next pass.
    if (since >= frameMs && m_ticking)
        Timer1->tickNow();
    else if (since >= frameMs)
        Timer1->tickHere();
    else
        m_frame->start(int(frameMs - since));
}

void TDLG_LUPE::MakeSW(QObject*) {
    magnifier::makeGreys(platform::current(), IMG->Picture().Bitmap());
}

// The caption itself holds the fold state. Both ways use 190 pixels so that they cancel out: 400
// becomes 210 and then 400 again.
void TDLG_LUPE::BTNClick(QObject*) {
    if (BTN->Caption().compare(QLatin1String("<<"), Qt::CaseInsensitive) == 0) {
        BTN->setCaption(QStringLiteral(">>"));
        setHeight(Height() + 190);
    } else {
        BTN->setCaption(QStringLiteral("<<"));
        setHeight(Height() - 190);
    }
    accessible::expandedChanged(BTN);
}

// Tag is the pinned flag that readControls() and WindowKeys read, so it is set before
// checkedChanged() announces the new state.
void TDLG_LUPE::IMG1Click(QObject*) {
    if (P1->Tag() != 0) {
        P1->setTag(0);
        P1->setBevelOuter(TBevelCuts::bvRaised);
        setFormStyle(fsNormal);
    } else {
        P1->setTag(1);
        P1->setBevelOuter(TBevelCuts::bvLowered);
        setFormStyle(fsStayOnTop);
    }
    accessible::checkedChanged(IMG1);
    wakeUp(); // the compact window's raise depends on it
}

void TDLG_LUPE::CUR_IMGMouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    const std::optional<QCursor> cursor = platform::current().LoadCursorA("READLUPE");
    // Without the cursor CUR_IMG stays visible, so no pick-up begins.
    if (!cursor)
        return;
    platform::current().SetCursor(*cursor);
    CUR_IMG->hide();
}

void TDLG_LUPE::CUR_IMGMouseUp(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    CUR_IMG->show();
}

void TDLG_LUPE::IMGDblClick(QObject*) {
    if (!MOUSE->isChecked())
        return;
    const QPoint at(Left(), Top());
    hide();
    DLG_JLUPE->showCompact(at); // at the size last chosen in this run
}

void TDLG_LUPE::IMGMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {
    Mouse::DragWindow(windowHandle());
}
