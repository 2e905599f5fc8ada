#pragma once

#include "components/controls.h"
#include "components/form.h"
#include "magnifier/capture.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>

#include <array>
#include <optional>

class FocusFollow;
class ViewMenu;
class WindowKeys;

// The main tool window.
class TDLG_LUPE : public TForm {
    Q_OBJECT
public:
    TDLG_LUPE();

    TTimer* Timer1;
    TSpeedButton* BTN;
    TBevel* Bevel1;
    TPanel* P1;
    TImage* IMG1;
    TCGauge* CG;
    TImage* CUR_IMG;
    TPanel* PCIMG;
    TImage* IMG;
    QGroupBox* RadioGroup1;
    QRadioButton* RBZ1;
    QRadioButton* RBZ2;
    QRadioButton* RBZ4;
    QRadioButton* RBZ10;
    QRadioButton* RBZ25;
    QRadioButton* RBZ3;
    QRadioButton* RBZ8;
    QCheckBox* SW;
    QCheckBox* INV;
    QCheckBox* MOUSE;
    TImage* CUR;

    // The context menu and keys of both windows.
    ViewMenu* viewMenu() const { return m_viewMenu; }
    // The keys and accessibility descriptions of both windows.
    WindowKeys* windowKeys() const { return m_keys; }

public slots:
    void BTNClick(QObject* Sender);
    void IMG1Click(QObject* Sender);
    void CUR_IMGMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                          int X, int Y);
    void CUR_IMGMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X,
                        int Y);
    void Timer1Timer(QObject* Sender);
    void MakeSW(QObject* Sender);
    void FormCreate(QObject* Sender);
    void IMGDblClick(QObject* Sender);
    void IMGMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);

private:
    // The checked states of the zoom buttons in the order they are examined.
    std::array<bool, 7> zoomButtons() const;

    // What the last tick that painted the view made its picture from: the inputs, the raw copy
    // before greys, and the picture it left in IMG. A tick with the same inputs over a screen that
    // has not changed leaves the view as it is.
    std::optional<magnifier::PictureInputs> m_painted;
    QImage m_paintedCopy;
    qint64 m_paintedKey = 0;

    // The point the view is taken around: the pointer, or the keyboard focus while it leads.
    // Also keeps the pointer's position as read, in m_pointer.
    QPoint viewCentre(bool pickUp);
    QPoint m_pointer;
    std::optional<QPoint> m_lastCentre;

    // Resting: while nothing the view shows can change, the ticks stop. The window system wakes
    // them when the pointer moves or the screen under `watched` changes (anywhere when it is
    // empty; not asked at all without `watchScreen`), and so do a change of the controls the tick
    // reads, the pick-up, the window shown, hidden or on another screen, and a focus move.
    void rest(const QRect& watched, bool watchScreen);
    void wakeUp();
    bool eventFilter(QObject* watched, QEvent* event) override;

    FocusFollow* m_follow = nullptr;
    ViewMenu* m_viewMenu = nullptr;
    WindowKeys* m_keys = nullptr;
};

extern TDLG_LUPE* DLG_LUPE;
