#pragma once

#include "events.h"
#include "exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

// The base of the program's windows. A window is built from its form description (a Qt Designer
// .ui, turned into code when the program is built), whose root carries the window properties
// BorderStyle, FormStyle and Position and whose controls carry their events as properties
// ("OnClick" = "BTNClick") that are bound to the window's handlers of that name.
class TForm : public QWidget, public TEventHost {
    Q_OBJECT
    Q_PROPERTY(bool DoubleBuffered READ DoubleBuffered WRITE setDoubleBuffered)
public:
    enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
    Q_ENUM(TBorderStyle)
    enum TFormStyle { fsNormal, fsStayOnTop };
    Q_ENUM(TFormStyle)
    enum TPosition { poDesigned, poDesktopCenter, poScreenCenter };
    Q_ENUM(TPosition)

    // Builds the controls of the description `name`; raises Exception when there is no such
    // description or it cannot be loaded.
    explicit TForm(const QString& name);
    ~TForm() override;

    // Binds the declared events, runs OnCreate and starts the declared timers. The application
    // calls it once the window's class has found its controls.
    void Loaded();

    // Builds the controls of a compiled description on the window.
    using Builder = void (*)(QWidget* root);
    // Makes the compiled description `name` known, with its declared tab order.
    static void registerCompiled(const QString& name, Builder build, const QStringList& tabStops);

    // Replaces a description for this run by a .ui read when the window is created (tests load
    // broken or altered ones); a null `ui` restores the compiled one. Lives in the
    // lupe_formloader library, which only what calls it links.
    static void overrideDescription(const QString& name, const QByteArray& ui);

    TFormStyle FormStyle() const { return m_formStyle; }
    // Changes between normal and stay-on-top on the living window: it keeps its place, size and
    // controls, and is shown in front and activated when it is visible.
    void setFormStyle(TFormStyle style);
    // Takes a stay-on-top window out of the top band and puts it back, FormStyle unchanged (the
    // application does it while it is inactive).
    void setStayOnTopSuspended(bool suspended);
    bool StayOnTopSuspended() const { return m_stayOnTopSuspended; }
    // The same while a dialog of the desktop waits for the user, which must not open under this
    // window; nor does BringToFront raise it meanwhile.
    void setBelowDesktopDialog(bool below);
    TBorderStyle BorderStyle() const { return m_borderStyle; }
    TPosition Position() const { return m_position; }

    // Outer window coordinates and height (frame included), as the window system has them
    // (Qt's own frame figures can lag behind the window manager's framing).
    QRect outerGeometry() const;
    int Left() const;
    int Top() const;
    void setLeft(int left);
    void setTop(int top);
    int Height() const;
    void setHeight(int height);

    // Double buffering: painting goes through an off-screen buffer (Qt's backing store) and
    // reaches the screen whole, rather than straight onto the screen.
    bool DoubleBuffered() const { return !testAttribute(Qt::WA_PaintOnScreen); }
    void setDoubleBuffered(bool on) { setAttribute(Qt::WA_PaintOnScreen, !on); }

    // Brings the window to the top of the stacking order without moving or resizing it.
    void BringToFront();

    // Shows the window, in front of the others, and activates it.
    void Show();

    TNotifyEvent OnCreate;
    TNotifyEvent OnClose;
    TMouseMoveEvent OnMouseMove;

protected:
    // The control `name` of class T; raises Exception when the description lacks it.
    template <class T> T* control(const char* name) {
        T* c = findChild<T*>(QString::fromLatin1(name));
        if (c == nullptr)
            throw Exception(std::string("Das Steuerelement \"") + name +
                            "\" ist in der Formularbeschreibung \"" + m_name.toStdString() +
                            "\" nicht vorhanden");
        return c;
    }

    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;
    // The window's flags were set anew on the living window (its stay-on-top band changed):
    // the toolkit has written its window type and hints again over whatever was set beside it.
    virtual void windowFlagsApplied() {}

private:
    // Builds the window from the description given for its name in this run, if one was given;
    // false when none was.
    static bool readGiven(TForm* form);
    // Set once a description has been given.
    static bool (*s_givenReader)(TForm* form);

    void applyWindowProperties();
    void bindEvents();
    void centreOnDesktop();
    void focusFirstTabStop();
    void centreWhenFramed();
    QMargins outerMargins() const;
    void moveOuter(QPoint topLeft);
    Qt::WindowFlags windowFlagsFor(TBorderStyle b, TFormStyle f) const;
    void applyStyle();
    // Sets one reason for a stay-on-top window to leave the top band.
    void setOutOfTopBand(bool& reason, bool out);

    QString m_name;
    QStringList m_tabStops; // the declared tab order
    TBorderStyle m_borderStyle = bsSizeable;
    TFormStyle m_formStyle = fsNormal;
    TPosition m_position = poDesigned;
    bool m_stayOnTopSuspended = false;
    bool m_belowDesktopDialog = false;
    mutable QMargins m_outerMargins;
    bool m_shownOnce = false;
    bool m_centrePending = false;
};
