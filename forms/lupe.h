#pragma once

#include "components/controls.h"
#include "components/form.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QRadioButton>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>

class FocusFollow;
class LargeViews;
class LargeTextView;
class ReadAloud;
class ViewMenu;
class WindowKeys;

namespace magnifier {
class ViewCycle;
struct ViewControls;
} // namespace magnifier

// The main tool window.
class TDLG_LUPE : public TForm {
    Q_OBJECT
public:
    TDLG_LUPE();
    ~TDLG_LUPE() override;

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
    // The large views' items and keys.
    LargeViews* largeViews() const { return m_large; }
    // Something the tick reads changed outside the main window's controls.
    void viewChanged() { wakeUp(); }
    // "Text groß".
    LargeTextView* largeText() const { return m_largeText; }

    // "Flüssig folgen": while the pointer moves, the view ticks with each of its motions, at
    // most once a frame of the display, where the screen tells of motions as they come; when
    // it stops, the ticks go on at Timer1's pace and rest as always. Off at every start.
    void setFluid(bool on);
    bool fluid() const { return m_fluid; }

public slots:
    void BTNClick(QObject* Sender);
    void IMG1Click(QObject* Sender);
    void CUR_IMGMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift,
                          int X, int Y);
    void CUR_IMGMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X,
                        int Y);
    void Timer1Timer(QObject* Sender);
    // Turns the view's picture into greys; the tick that calls it tells the view afterwards.
    void MakeSW(QObject* Sender);
    void FormCreate(QObject* Sender);
    void IMGDblClick(QObject* Sender);
    void IMGMouseMove(QObject* Sender, Qt::KeyboardModifiers Shift, int X, int Y);

private:
    // The checked states of the zoom buttons in the order they are examined.
    std::array<bool, 7> zoomButtons() const;
    // What the controls say at the start of a tick.
    magnifier::ViewControls readControls() const;

    // One tick of the view: what it keeps between ticks and whether it rests. Woken by a change
    // of the controls the tick reads, the pick-up, the window shown, hidden or on another
    // screen, a focus move and a word read aloud.
    std::unique_ptr<magnifier::ViewCycle> m_cycle;
    void wakeUp();
    // A focus move or the word being read shows at once, not at the next tick: it wakes a
    // resting view, and a ticking one ticks now.
    void showNow();
    bool eventFilter(QObject* watched, QEvent* event) override;

    FocusFollow* m_follow = nullptr;
    ViewMenu* m_viewMenu = nullptr;
    // Fluid following: a motion asks for a tick, at once or at the end of the frame.
    void pointerMoved();
    qint64 frameMs() const;
    bool m_fluid = false;
    bool m_ticking = false; // within Timer1Timer
    QElapsedTimer m_sinceTick;
    QTimer* m_frame = nullptr;
    WindowKeys* m_keys = nullptr;
    LargeViews* m_large = nullptr;
    // Where a large view was taken around while the pointer was off its own monitor or strip.
    std::optional<QPoint> m_heldCentre;
    LargeTextView* m_largeText = nullptr;
    ReadAloud* m_reading = nullptr;
    // Shows the large text instead of the copy where there is one; after the tick's picture.
    void showLargeText(const magnifier::ViewControls& controls, QPoint pointer);
    bool m_markerHidden = false;
};

extern TDLG_LUPE* DLG_LUPE;
