#include "application.h"

#include "accessible.h"
#include "events.h"
#include "form.h"
#include "language.h"
#include "platform/desktopdialog.h"
#include "platform/platform.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QImageReader>
#include <QMap>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <algorithm>

TApplication* Application = nullptr;

namespace {
int g_argc = 1;
char* g_argv[2] = {nullptr, nullptr};

// The program's icon: of the images of one size the file holds, only the best (most colours; of
// equal ones the later) is read, the others are never decoded.
QIcon iconFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QIcon();
    const QByteArray head = file.read(6 + 16 * 255);
    const auto byte = [&head](qsizetype i) { return static_cast<quint8>(head.at(i)); };
    const auto word = [&byte](qsizetype i) { return byte(i) | byte(i + 1) << 8; };
    if (head.size() < 6 || word(0) != 0 || word(2) != 1)
        return QIcon(path);
    const int count = word(4);
    if (count == 0 || head.size() < 6 + 16 * count)
        return QIcon(path);
    struct Best {
        int index;
        int bits;
    };
    QMap<QPair<int, int>, Best> best; // by width and height (0 in the file stands for 256)
    for (int i = 0; i < count; ++i) {
        const qsizetype at = 6 + 16 * i;
        const QPair<int, int> size(byte(at) == 0 ? 256 : byte(at),
                                   byte(at + 1) == 0 ? 256 : byte(at + 1));
        const int bits = word(at + 6);
        if (auto it = best.find(size); it == best.end() || bits >= it->bits)
            best.insert(size, {i, bits});
    }
    file.seek(0);
    QImageReader reader(&file, "ico");
    QIcon icon;
    for (const Best& b : std::as_const(best)) {
        QImage image;
        if (reader.jumpToImage(b.index) && reader.read(&image))
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon.isNull() ? QIcon(path) : icon;
}

char* programName(const char* argv0) {
    static QByteArray name;
    name = QByteArray(argv0 != nullptr ? argv0 : "lupe");
    return name.data();
}
} // namespace

void dispatchGuarded(const void* source, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        if (Application != nullptr)
            Application->HandleException(e, source);
        return;
    } catch (...) {
        if (Application != nullptr)
            Application->HandleException(Exception("Unbekannter Fehler"), source);
        return;
    }
    if (Application != nullptr)
        Application->DispatchSucceeded(source);
}

TApplication::TApplication(const char* argv0)
    : QApplication((g_argv[0] = programName(argv0), g_argc), g_argv) {
    Application = this;
    // Closing the main window ends the run; hiding it (for the compact view) must not.
    setQuitOnLastWindowClosed(false);
    // The forms' font, where it is not installed, by the nearest of similar width. Qt takes a
    // substitute only when the family itself is missing, so no look into the font database is
    // needed here.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    setStyle(QStringLiteral("Windows"));
    installTranslation(*this);
    connect(this, &QGuiApplication::applicationStateChanged, this,
            &TApplication::applicationStateChanged);
    connect(&platform::DesktopDialog::instance(), &platform::DesktopDialog::waitingChanged, this,
            [this](bool waiting) {
                for (const Owned& o : m_forms)
                    o.form->setBelowDesktopDialog(waiting);
            });
    const QString icon = QStringLiteral(":/icons/MAINICON.ico");
    if (QFile::exists(icon))
        setWindowIcon(iconFromFile(icon));
}

TApplication::~TApplication() {
    // An open display goes first (it may belong to no window), then the windows, the last
    // created first; each global pointer is reset before its window is destroyed.
    delete m_display;
    while (!m_forms.empty()) {
        Owned owned = std::move(m_forms.back());
        m_forms.pop_back();
        if (owned.forget)
            owned.forget();
        owned.form.reset();
    }
    if (Application == this)
        Application = nullptr;
}

void TApplication::adopt(std::unique_ptr<TForm> form, std::function<void()> forget) {
    TForm* f = form.get();
    f->setBelowDesktopDialog(platform::DesktopDialog::instance().waiting());
    m_forms.push_back({std::move(form), std::move(forget)});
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

QMessageBox* TApplication::createDisplay(const QString& message, Qt::WindowModality modality) {
    // The display belongs to the program's window the user works in, so the window manager
    // keeps it above that window; it stays on top with a window that does.
    QWidget* owner = nullptr;
    if (auto* active = qobject_cast<TForm*>(activeWindow());
        active != nullptr && active->isVisible())
        owner = active;
    for (const Owned& o : m_forms)
        if (owner == nullptr && o.form->isVisible())
            owner = o.form.get();
    const bool onTop = owner != nullptr && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    auto* box = new QMessageBox(QMessageBox::Critical, Title(), displayText(message),
                                QMessageBox::Ok, owner);
    box->setObjectName(QStringLiteral("ExceptionDisplay"));
    // A screen reader announces it as an alert, its message as the name.
    accessible::Description alert;
    alert.role = QAccessible::AlertMessage;
    alert.name = [text = box->text()] { return text; };
    accessible::describe(box, std::move(alert));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The message box sets its window flags anew when its modality changes: the modality first.
    box->setWindowModality(modality);
    if (onTop)
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
    placeBeside(box, owner);
    return box;
}

void TApplication::placeBeside(QWidget* box, const QWidget* owner) {
    // Centred over its window, the display would cover the view it may be talking about: it
    // goes below the window, else above, else right or left of it, where it fits on the
    // window's screen; where it fits nowhere, the toolkit places it.
    if (owner == nullptr || owner->screen() == nullptr)
        return;
    const QRect screen = owner->screen()->availableGeometry();
    const QRect window = owner->frameGeometry();
    // The frame the window manager adds is not known before it is shown: room for one like the
    // owner's.
    const QSize frame = window.size() - owner->geometry().size();
    const QSize size = box->sizeHint().expandedTo(box->minimumSizeHint()) + frame;
    const int centreX = window.center().x() - size.width() / 2;
    const int centreY = window.center().y() - size.height() / 2;
    const QPoint candidates[] = {
        {centreX, window.bottom() + 1},
        {centreX, window.top() - size.height()},
        {window.right() + 1, centreY},
        {window.left() - size.width(), centreY},
    };
    for (QPoint at : candidates) {
        // Sideways within the screen is fine; what counts is staying off the window.
        at.setX(std::clamp(at.x(), screen.left(),
                           std::max(screen.left(), screen.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), screen.top(),
                           std::max(screen.top(), screen.bottom() + 1 - size.height())));
        const QRect r(at, size);
        if (screen.contains(r) && !r.intersects(window)) {
            box->move(at);
            return;
        }
    }
}

void TApplication::ShowException(const std::exception& e) {
    const QString message = QString::fromUtf8(e.what());
    CancelCapture();
    QPointer<QMessageBox> box = createDisplay(message, Qt::ApplicationModal);
    m_display = box;
    m_displayOpen = true;
    box->exec();
    m_displayOpen = false;
    delete box;
}

void TApplication::HandleException(const std::exception& e, const void* source) {
    const QString message = QString::fromUtf8(e.what());
    if (m_displayOpen || m_displayPending || m_lastShown == message) {
        ++m_suppressed;
        return;
    }
    m_lastShown = message;
    m_lastSource = source;
    // The display opens once the failing handler has returned, so the timer that raised it is
    // not held while the box is open and ticks go on.
    m_displayPending = true;
    QTimer::singleShot(0, this, [this, message] {
        m_displayPending = false;
        showDeferred(message);
    });
}

void TApplication::showDeferred(const QString& message) {
    // A failure during a pick-up ends it before the display opens.
    CancelCapture();
    // The program's windows keep working while the box is open.
    QMessageBox* box = createDisplay(message, Qt::NonModal);
    connect(box, &QDialog::finished, this, [this] { m_displayOpen = false; });
    connect(box, &QObject::destroyed, this, [this] { m_displayOpen = false; });
    m_display = box;
    m_displayOpen = true;
    box->show();
    box->raise();
    box->activateWindow();
}

void TApplication::SetCapture(QWidget* control, Qt::MouseButton button) {
    platform::current().SetCapture(control, button);
}

QWidget* TApplication::GetCapture() const {
    return qobject_cast<QWidget*>(platform::current().GetCapture());
}

void TApplication::CancelCapture() {
    platform::Platform& p = platform::current();
    QWidget* c = GetCapture();
    if (c == nullptr)
        return;
    const Qt::MouseButton button = p.CaptureButton();
    p.SetCapture(nullptr, Qt::NoButton);
    const QPointF global = QCursor::pos();
    QMouseEvent release(QEvent::MouseButtonRelease, c->mapFromGlobal(global), global, button,
                        QGuiApplication::mouseButtons() & ~button,
                        QGuiApplication::keyboardModifiers());
    QApplication::sendEvent(c, &release);
}

void TApplication::applicationStateChanged(Qt::ApplicationState state) {
    const bool active = state == Qt::ApplicationActive;
    for (const Owned& o : m_forms)
        if (o.form.get() != m_mainForm && (active || o.form->isVisible()))
            o.form->setStayOnTopSuspended(!active);
}

bool TApplication::routeMouseEvent(QObject* receiver, QMouseEvent* event) {
    platform::Platform& p = platform::current();
    auto* holder = qobject_cast<QWidget*>(p.GetCapture());
    if (holder == nullptr) {
        // The cursor a handler set lasts while the capture does; the next movement without one
        // brings back the cursor of the control under the pointer.
        if (event->type() == QEvent::MouseMove)
            while (QGuiApplication::overrideCursor() != nullptr)
                QGuiApplication::restoreOverrideCursor();
        return QApplication::notify(receiver, event);
    }
    if (receiver == holder) {
        if (event->type() == QEvent::MouseButtonRelease && event->button() == p.CaptureButton())
            p.SetCapture(nullptr, Qt::NoButton);
        return QApplication::notify(receiver, event);
    }
    // Taken from the window before Qt picks a control: Qt drops a release whose pressed
    // control has been hidden meanwhile.
    QMouseEvent redirected(event->type(), holder->mapFromGlobal(event->globalPosition()),
                           event->scenePosition(), event->globalPosition(), event->button(),
                           event->buttons(), event->modifiers(), event->pointingDevice());
    QApplication::sendEvent(holder, &redirected);
    event->accept();
    return true;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        if (receiver->isWidgetType() || receiver->isWindowType())
            return routeMouseEvent(receiver, static_cast<QMouseEvent*>(event));
        break;
    default:
        break;
    }
    return QApplication::notify(receiver, event);
}
