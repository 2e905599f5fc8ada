#include "application.h"

#include "events.h"
#include "form.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>

TApplication* Application = nullptr;

namespace {
int g_argc = 1;
char* g_argv[2] = {nullptr, nullptr};

char* programName(const char* argv0) {
    static QByteArray name;
    name = QByteArray(argv0 != nullptr ? argv0 : "lupe");
    return name.data();
}
} // namespace

void dispatchGuarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        if (Application != nullptr)
            Application->HandleException(e);
    } catch (...) {
        if (Application != nullptr)
            Application->HandleException(Exception("Unbekannter Fehler"));
    }
}

TApplication::TApplication(const char* argv0)
    : QApplication((g_argv[0] = programName(argv0), g_argc), g_argv) {
    Application = this;
    // Closing the main window ends the run; hiding it (for the compact view) must not.
    setQuitOnLastWindowClosed(false);
    // The forms' font, where it is not installed, by the nearest of similar width.
    const QString formFont = QStringLiteral("MS Sans Serif");
    if (!QFontDatabase::families().contains(formFont))
        QFont::insertSubstitutions(formFont,
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                    QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    setStyle(QStringLiteral("Windows"));
    const QString icon = QStringLiteral(":/icons/MAINICON.ico");
    if (QFile::exists(icon))
        setWindowIcon(QIcon(icon));
}

TApplication::~TApplication() {
    // Windows go before the application object, the last created first.
    while (!m_forms.empty())
        m_forms.pop_back();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize() {}

void TApplication::adopt(std::unique_ptr<TForm> form) {
    TForm* f = form.get();
    m_forms.push_back(std::move(form));
    if (m_mainForm == nullptr)
        m_mainForm = f;
    f->Loaded();
}

void TApplication::Run() {
    if (m_mainForm == nullptr)
        return;
    m_mainForm->show();
    exec();
}

QString TApplication::titleFromFileName(const QString& path) {
    QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString TApplication::Title() const {
    return titleFromFileName(applicationFilePath());
}

QString TApplication::displayText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void TApplication::ShowException(const std::exception& e) {
    const QString message = QString::fromUtf8(e.what());
    CancelCapture();
    m_displayOpen = true;
    QMessageBox box(QMessageBox::Critical, Title(), displayText(message), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ExceptionDisplay"));
    box.exec();
    m_displayOpen = false;
}

void TApplication::HandleException(const std::exception& e) {
    if (m_displayOpen || m_displayPending) {
        ++m_suppressed;
        return;
    }
    // The display opens once the failing handler has returned, so the timer that raised it is
    // not held while the box is open and ticks go on.
    m_displayPending = true;
    const QString message = QString::fromUtf8(e.what());
    QTimer::singleShot(0, this, [this, message] {
        m_displayPending = false;
        showDeferred(message);
    });
}

void TApplication::showDeferred(const QString& message) {
    ShowException(Exception(message.toStdString()));
}

void TApplication::SetCapture(QWidget* control) {
    m_capture = control;
}

void TApplication::CancelCapture() {
    QWidget* c = m_capture;
    if (c == nullptr)
        return;
    m_capture = nullptr;
    const QPointF local = c->mapFromGlobal(QCursor::pos());
    QMouseEvent release(QEvent::MouseButtonRelease, local, c->mapToGlobal(local), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(c, &release);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    // While a control holds the capture, the left button's release goes to it, wherever the
    // pointer is and even when the control has been hidden meanwhile.
    if (m_capture != nullptr && event->type() == QEvent::MouseButtonRelease &&
        receiver != m_capture && receiver->isWidgetType()) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            QWidget* c = m_capture;
            m_capture = nullptr;
            const QPointF local = c->mapFromGlobal(me->globalPosition());
            QMouseEvent release(QEvent::MouseButtonRelease, local, me->globalPosition(),
                                me->button(), me->buttons(), me->modifiers());
            QApplication::sendEvent(c, &release);
            return true;
        }
    }
    return QApplication::notify(receiver, event);
}
