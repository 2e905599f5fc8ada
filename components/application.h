#pragma once

#include <QApplication>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMessageBox;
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

    // Creates a window of class T (loaded from its form description) and stores it in ref; the
    // first window created becomes the main window.
    // The pointer is reset to nullptr when the window goes, before it is destroyed.
    template <class T> void CreateForm(T*& ref) {
        auto form = std::make_unique<T>();
        T* created = form.get();
        ref = created;
        adopt(std::move(form), [&ref, created] {
            if (ref == created)
                ref = nullptr;
        });
    }

    // Shows the main window and runs the message loop until the main window is closed.
    void Run();

    // The standard exception display: a message box with the message (and a full stop where the
    // message's last character sorts after "."), the title as caption, the error icon and OK.
    // It stands above the program's windows: it belongs to the active one (or the visible one)
    // and stays on top with it. This form waits until it is dismissed (the entry point's).
    void ShowException(const std::exception& e);

    // Called by the dispatch for an exception that left a handler of `source`: the display
    // opens as soon as the handler has returned, without blocking the windows, and while one is
    // open no further one opens. The failure just shown, raised again, opens no display until a
    // dispatch of its source has succeeded (or another message has been shown) meanwhile.
    void HandleException(const std::exception& e, const void* source = nullptr);

    // Called by the dispatch when a handler of `source` returned normally.
    void DispatchSucceeded(const void* source) {
        if (m_lastShown.has_value() && (m_lastSource == nullptr || m_lastSource == source))
            m_lastShown.reset();
    }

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

    // Whether a display is open (there is never more than one), and how many failures were not
    // shown: arrived while one was open or pending, or the one shown repeated.
    bool displayOpen() const { return m_displayOpen; }
    int suppressedFailures() const { return m_suppressed; }

protected:
    bool notify(QObject* receiver, QEvent* event) override;

private:
    void adopt(std::unique_ptr<TForm> form, std::function<void()> forget);
    void showDeferred(const QString& message);
    // The box of the display, owned by the window it must stand above.
    // Places the display beside its window, off the view.
    static void placeBeside(QWidget* box, const QWidget* owner);
    QMessageBox* createDisplay(const QString& message, Qt::WindowModality modality);
    bool routeMouseEvent(QObject* receiver, QMouseEvent* event);
    // While the application is inactive, its stay-on-top windows other than the main window
    // lose that state; they get it back when the application is activated again.
    void applicationStateChanged(Qt::ApplicationState state);

    struct Owned {
        std::unique_ptr<TForm> form;
        std::function<void()> forget; // resets the global pointer to the window
    };
    std::vector<Owned> m_forms;
    TForm* m_mainForm = nullptr;
    bool m_displayOpen = false;
    bool m_displayPending = false;
    int m_suppressed = 0;
    QPointer<QMessageBox> m_display;
    // The message last shown and what raised it, until that source has succeeded.
    std::optional<QString> m_lastShown;
    const void* m_lastSource = nullptr;
};

// The one application object of the run.
extern TApplication* Application;
