#pragma once

#include <QApplication>
#include <QPointer>

#include <exception>
#include <memory>
#include <vector>

class QMouseEvent;
class TForm;

// The application object: owns the windows, runs the message loop, and shows failures with the
// standard exception display.
class TApplication : public QApplication {
    Q_OBJECT
public:
    // The command line is not the program's: Qt sees only the program's name.
    explicit TApplication(const char* argv0);
    ~TApplication() override;

    void Initialize();

    // Creates a window of class T (loaded from its form description) and stores it in ref; the
    // first window created becomes the main window.
    template <class T> void CreateForm(T*& ref) {
        auto form = std::make_unique<T>();
        ref = form.get();
        adopt(std::move(form));
    }

    // Shows the main window and runs the message loop until the main window is closed.
    void Run();

    // The standard exception display: a message box with the message (and a full stop where the
    // message's last character sorts after "."), the title as caption, the error icon and OK.
    void ShowException(const std::exception& e);

    // Called by the dispatch for an exception that left a handler: the display opens as soon
    // as the handler has returned, and while one is open no further one opens.
    void HandleException(const std::exception& e);

    // The application title: the executable's file name without directory and without
    // everything from its first full stop on, every letter after the first in lower case.
    QString Title() const;
    static QString titleFromFileName(const QString& path);

    // The text the display shows for a message.
    static QString displayText(const QString& message);

    TForm* MainForm() const { return m_mainForm; }

    // Pointer capture by a control. A control takes it when a button is pressed on it and no
    // one holds it; while it is held, every press, release and movement of the pointer over the
    // application's windows goes to that control, wherever the pointer is and even when the
    // control has been hidden meanwhile. The release of the button that took it ends it (after
    // that release has been delivered to the control), as does the window system's
    // ReleaseCapture. A display that opens while it is held cancels it and delivers that
    // release first.
    void SetCapture(QWidget* control, Qt::MouseButton button = Qt::LeftButton);
    QWidget* GetCapture() const;
    void CancelCapture();

    // How many displays are open (0 or 1) and how many failures arrived while one was open.
    bool displayOpen() const { return m_displayOpen; }
    int suppressedFailures() const { return m_suppressed; }

protected:
    bool notify(QObject* receiver, QEvent* event) override;

private:
    void adopt(std::unique_ptr<TForm> form);
    void showDeferred(const QString& message);
    bool routeMouseEvent(QObject* receiver, QMouseEvent* event);
    // While the application is inactive, its stay-on-top windows other than the main window
    // lose that state; they get it back when the application is activated again.
    void applicationStateChanged(Qt::ApplicationState state);

    std::vector<std::unique_ptr<TForm>> m_forms;
    TForm* m_mainForm = nullptr;
    bool m_displayOpen = false;
    bool m_displayPending = false;
    int m_suppressed = 0;
};

// The one application object of the run.
extern TApplication* Application;
