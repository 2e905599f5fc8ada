#include "lupe.h"

#include "focusfollow.h"
#include "jlupe.h"
#include "viewmenu.h"

#include "components/mouse.h"
#include "magnifier/capture.h"
#include "magnifier/grey.h"
#include "magnifier/zoom.h"
#include "platform/focus.h"
#include "platform/platform.h"

#include <QEvent>

TDLG_LUPE* DLG_LUPE = nullptr;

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

std::array<bool, 7> TDLG_LUPE::zoomButtons() const {
    return {RBZ1->isChecked(),  RBZ2->isChecked(),  RBZ3->isChecked(), RBZ4->isChecked(),
            RBZ10->isChecked(), RBZ25->isChecked(), RBZ8->isChecked()};
}

QPoint TDLG_LUPE::viewCentre(bool pickUp) {
    if (m_follow == nullptr)
        return m_pointer = Mouse::CursorPos();
    const QPoint centre = m_follow->centre(pickUp);
    m_pointer = m_follow->pointer();
    return centre;
}

void TDLG_LUPE::rest(const QRect& watched, bool watchScreen) {
    if (Timer1->resting())
        return;
    if (!watchScreen)
        platform::current().KeepWindows();
    else if (!platform::current().WatchForChange(watched, m_pointer, [this] { wakeUp(); }))
        return; // the window system cannot tell: keep ticking
    Timer1->rest();
}

void TDLG_LUPE::wakeUp() {
    if (!Timer1->resting())
        return;
    platform::current().EndWatch();
    Timer1->wake();
}

bool TDLG_LUPE::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ScreenChangeInternal:
        wakeUp();
        break;
    default:
        break;
    }
    return TForm::eventFilter(watched, event);
}

void TDLG_LUPE::FormCreate(QObject*) {
    PCIMG->setDoubleBuffered(true);
    setDoubleBuffered(true);
    m_follow = new FocusFollow(this, [this] {
        return magnifier::ViewFrame::of(magnifier::zoomFromButtons(zoomButtons()),
                                        IMG->devicePixelRatioF());
    });
    m_viewMenu = new ViewMenu(this, m_follow);
    m_viewMenu->attach(this);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{RBZ1, RBZ2, RBZ3, RBZ4, RBZ10,
                                                                      RBZ25, RBZ8, SW, INV, MOUSE})
        connect(b, &QAbstractButton::toggled, this, [this] { wakeUp(); });
    connect(&platform::focusTracker(), &platform::FocusTracker::moved, this, [this] { wakeUp(); });
    installEventFilter(this);
    CUR_IMG->installEventFilter(this);
}

void TDLG_LUPE::Timer1Timer(QObject*) {
    const float z = magnifier::zoomFromButtons(zoomButtons());
    const bool pickUp = CUR_IMG->isHidden();
    if (!pickUp && !MOUSE->isChecked()) {
        // Frozen: only the controls can change the view again.
        m_lastCentre.reset();
        rest(QRect(), false);
        return;
    }
    const QPoint centre = viewCentre(pickUp);
    const magnifier::Capture cap =
        magnifier::deviceCaptureRect(z, centre, IMG->devicePixelRatioF());
    const bool compact = DLG_JLUPE != nullptr && DLG_JLUPE->isVisible();
    const magnifier::PictureInputs inputs{cap.rect,
                                          z,
                                          INV->isChecked(),
                                          SW->isChecked(),
                                          pickUp,
                                          compact,
                                          platform::current().screenFormat()};
    const bool screenChanged = platform::current().ScreenMayHaveChanged(cap.rect);
    const bool sameInputs =
        m_painted == inputs && IMG->Picture().Image().cacheKey() == m_paintedKey;
    if (!sameInputs || screenChanged) {
        m_painted.reset(); // until this tick has painted
        TBitmap bitmap;
        bitmap.setWidth(cap.rect.width());
        bitmap.setHeight(cap.rect.height());
        const auto rop =
            inputs.invert ? platform::RasterOp::NOTSRCCOPY : platform::RasterOp::SRCCOPY;
        const bool copied =
            magnifier::copyScreen(platform::current(), bitmap.Canvas(), cap.rect, rop);
        // A copy equal to the last one changes nothing the view shows.
        if (!sameInputs || !copied || bitmap.Image() != m_paintedCopy) {
            IMG->Picture().Assign(bitmap);
            IMG->PictureChanged();
            if (inputs.greys)
                MakeSW(nullptr);
        }
        // A failed copy is not kept: the next tick copies again.
        m_paintedCopy = copied ? bitmap.Image() : QImage();
        if (copied) {
            m_painted = inputs;
            m_paintedKey = IMG->Picture().Image().cacheKey();
        }
    }
    const bool still = sameInputs && !screenChanged && m_lastCentre == centre;
    m_lastCentre = centre;
    const int d = magnifier::markerDistance(z, cap.offset, pickUp);
    const QPoint shift = m_follow != nullptr ? m_follow->markerShift() : QPoint();
    CUR->setTop(IMG->Top() + d + shift.y());
    CUR->setLeft(IMG->Left() + d + shift.x());
    if (compact) {
        // The compact view shares the view's picture; assigned again only when it is another.
        if (DLG_JLUPE->IMG->Picture().Image().cacheKey() != IMG->Picture().Image().cacheKey()) {
            DLG_JLUPE->IMG->Picture().Assign(IMG->Picture());
            DLG_JLUPE->IMG->PictureChanged();
        }
        DLG_JLUPE->CUR->setTop(CUR->Top());
        DLG_JLUPE->CUR->setLeft(CUR->Left());
        if (P1->Tag() == 1) {
            DLG_JLUPE->BringToFront();
            platform::current().FlushWindowRequests(); // also when nothing is repainted
        }
    }
    // Nothing moved and nothing changed: rest until something does. The pinned compact window
    // is raised again after any change on the screen, as something may have covered it.
    if (still)
        rest(compact && P1->Tag() == 1 ? QRect() : cap.rect, true);
}

void TDLG_LUPE::MakeSW(QObject*) {
    magnifier::makeGreys(platform::current(), IMG->Picture().Bitmap());
    IMG->PictureChanged();
}

void TDLG_LUPE::BTNClick(QObject*) {
    if (BTN->Caption().compare(QLatin1String("<<"), Qt::CaseInsensitive) == 0) {
        BTN->setCaption(QStringLiteral(">>"));
        setHeight(Height() + 190);
    } else {
        BTN->setCaption(QStringLiteral("<<"));
        setHeight(Height() - 190);
    }
}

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
    wakeUp(); // the compact window's raise depends on it
}

void TDLG_LUPE::CUR_IMGMouseDown(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
    const std::optional<QCursor> cursor = platform::current().LoadCursorA("READLUPE");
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
    DLG_JLUPE->setTop(Top());
    DLG_JLUPE->setLeft(Left());
    hide();
    DLG_JLUPE->Show();
}

void TDLG_LUPE::IMGMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {
    // Without a button held there is no capture to end and no move to start, so a plain motion
    // over the view asks the window system nothing.
    if (Mouse::EventButtons() == Qt::NoButton)
        return;
    platform::current().ReleaseCapture();
    platform::current().StartCaptionMove(windowHandle());
}
