#include "viewmenu.h"

#include "focusfollow.h"
#include "jlupe.h"
#include "largetextview.h"
#include "lupe.h"
#include "readaloud.h"

#include "components/accessible.h"
#include "components/application.h"
#include "components/exception.h"
#include "magnifier/smooth.h"
#include "platform/focus.h"
#include "platform/platform.h"
#include "platform/textread.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QImageWriter>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QRadioButton>
#include <QSaveFile>
#include <QSortFilterProxyModel>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

// Icons and types by the name alone. Qt's own provider reads the first bytes of each file
// listed to tell its type, and does so on the GUI thread as a folder changes: a file under
// /proc that blocks its reader stopped the whole program.
class NameOnlyIcons final : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override {
        return QFileIconProvider::icon(info.isDir() ? QAbstractFileIconProvider::Folder
                                                    : QAbstractFileIconProvider::File);
    }
    QString type(const QFileInfo& info) const override {
        if (info.isDir())
            return QFileIconProvider::type(info); // no look into a folder
        const QMimeType mime = m_types.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
        return mime.isDefault() ? QString() : mime.comment();
    }

private:
    QMimeDatabase m_types;
};

// The files' sizes and dates in the program's language: Qt's list gives them in the system
// locale's (English under the C locale, where the program speaks German).
class ListedInOneLanguage final : public QSortFilterProxyModel {
public:
    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr ||
            (index.column() != kSize && index.column() != kModified))
            return QSortFilterProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == kModified)
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        return files->isDir(source) ? QString() : QLocale().formattedDataSize(files->size(source));
    }

private:
    static constexpr int kSize = 1; // QFileSystemModel's columns
    static constexpr int kModified = 3;
};

QString fromDialog(QWidget* parent) {
    NameOnlyIcons icons;
    // Titled as the menu item that opens it.
    QString title = ViewMenu::tr("Ansicht speichern …");
    if (title.endsWith(QChar(0x2026)))
        title.chop(1);
    QFileDialog dialog(parent, title.trimmed());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(ViewMenu::tr("PNG-Bilder (*.png)"));
    dialog.setDefaultSuffix(QStringLiteral("png"));
    dialog.setIconProvider(&icons);
    auto* listed = new ListedInOneLanguage;
    listed->setParent(&dialog);
    dialog.setProxyModel(listed);
    dialog.selectFile(QStringLiteral("Lupe.png"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

// Writes `picture` as a PNG under `path`, or tells why it could not. The picture goes into a new
// file beside `path` that takes its name only once it is whole and on the disk: a save that
// fails (a full disk may show only as the last bytes are flushed) leaves no empty or partial
// file under the name, and a file already there stays as it was.
// Why a file could not be written, in the program's language: the C library tells it in the
// system's, which is English where the user's language has no system locale installed.
QString systemError(int error, const QString& fallback) {
    switch (error) {
    case ENOSPC:
        return ViewMenu::tr("Auf dem Datenträger ist kein Platz mehr frei");
    case EDQUOT:
        return ViewMenu::tr("Der Speicherplatz, der Ihnen zusteht, ist aufgebraucht");
    case EACCES:
    case EPERM:
        return ViewMenu::tr("Keine Berechtigung");
    case EROFS:
        return ViewMenu::tr("Das Dateisystem ist schreibgeschützt");
    case ENOENT:
        return ViewMenu::tr("Der Ordner existiert nicht");
    case ENOTDIR:
        return ViewMenu::tr("Ein Teil des Pfads ist kein Ordner");
    case EISDIR:
        return ViewMenu::tr("Unter diesem Namen steht ein Ordner");
    case EIO:
        return ViewMenu::tr("Ein- und Ausgabefehler");
    default:
        return fallback.isEmpty() ? QString::fromLocal8Bit(std::strerror(error)) : fallback;
    }
}

QString writePng(const QImage& picture, const QString& path) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(picture))
        return writer.errorString();
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        return systemError(errno, file.errorString());
    // Written to its descriptor: a disk that fills up part-way tells its reason here, where the
    // file device would only say that the write fell short.
    for (qsizetype done = 0; done < png.size();) {
        const ssize_t n =
            ::write(file.handle(), png.constData() + done, static_cast<size_t>(png.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return systemError(n < 0 ? errno : EIO, {});
        done += n;
    }
    errno = 0;
    if (!file.commit())
        return systemError(errno, file.errorString());
    return {};
}

} // namespace

std::function<QString(QWidget*)>& ViewMenu::fileNameAsker() {
    static std::function<QString(QWidget*)> ask = fromDialog;
    return ask;
}

ViewMenu::ViewMenu(TDLG_LUPE* main, FocusFollow* follow)
    : QObject(main), m_main(main), m_focus(follow), m_menu(new QMenu(main)) {
    m_menu->setToolTipsVisible(true);

    m_follow = m_menu->addAction(tr("Tastaturfokus und Textcursor folgen"));
    m_follow->setCheckable(true);
    m_follow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    connect(m_follow, &QAction::triggered, this, &ViewMenu::toggleFollow);
    m_menu->addSeparator();

    m_copy = m_menu->addAction(tr("Ansicht kopieren"));
    m_copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(m_copy, &QAction::triggered, this, &ViewMenu::copyView);
    m_save = m_menu->addAction(tr("Ansicht speichern …"));
    m_save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(m_save, &QAction::triggered, this, &ViewMenu::saveView);
    m_menu->addSeparator();

    m_zoomIn = m_menu->addAction(tr("Vergrößern"));
    m_zoomIn->setShortcuts(
        {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::KeypadModifier | Qt::Key_Plus)});
    connect(m_zoomIn, &QAction::triggered, this, [this] { stepZoom(1); });
    m_zoomOut = m_menu->addAction(tr("Verkleinern"));
    m_zoomOut->setShortcuts(
        {QKeySequence(Qt::Key_Minus), QKeySequence(Qt::KeypadModifier | Qt::Key_Minus)});
    connect(m_zoomOut, &QAction::triggered, this, [this] { stepZoom(-1); });

    m_zoomGroup = new QActionGroup(this);
    for (QRadioButton* rb :
         {main->RBZ1, main->RBZ2, main->RBZ25, main->RBZ3, main->RBZ4, main->RBZ8, main->RBZ10}) {
        QAction* a = m_menu->addAction(rb->text());
        a->setCheckable(true);
        m_zoomGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, rb] {
            rb->click();
            sync();
        });
        m_zooms.emplace_back(a, rb);
    }
    m_menu->addSeparator();
    for (QAbstractButton* box :
         std::initializer_list<QAbstractButton*>{main->INV, main->SW, main->MOUSE}) {
        QAction* a = m_menu->addAction(box->text());
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, box] {
            box->click();
            sync();
        });
        m_boxes.emplace_back(a, box);
    }
    // Off by default, as the view has always been: exact pixels. Not kept, as no setting is.
    m_smooth = new QAction(tr("Kanten glätten"), this);
    m_smooth->setCheckable(true);
    m_smooth->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    connect(m_smooth, &QAction::toggled, this, &ViewMenu::setSmooth);
    m_menu->insertAction(m_boxes.back().first, m_smooth); // after "Graustufen"
    // Off at every start: following at the display's rate costs more than the plain ticks.
    m_fluid = new QAction(tr("Flüssig folgen"), this);
    m_fluid->setCheckable(true);
    m_fluid->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(m_fluid, &QAction::toggled, this, [this](bool on) {
        accessible::announceState(m_fluid->text(), on, activeForm());
        m_main->setFluid(on);
    });
    m_menu->insertAction(m_follow, m_fluid); // first, with the other way of following
    connect(m_menu, &QMenu::aboutToShow, this, &ViewMenu::sync);
}

void ViewMenu::attach(TForm* form) {
    form->addActions({m_follow, m_copy, m_save, m_zoomIn, m_zoomOut, m_smooth});
    if (m_largeText != nullptr)
        form->addAction(m_largeText);
    for (QAction* a : m_readingActions)
        form->addAction(a);
    form->addAction(m_fluid);
    form->installEventFilter(this);
    if (form == m_main)
        m_main->CUR_IMG->installEventFilter(this);
}

bool ViewMenu::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() != QEvent::ContextMenu)
        return QObject::eventFilter(watched, e);
    // A right click on the magnifier icon picks it up, as ever; it opens no menu.
    if (watched == m_main->CUR_IMG) {
        e->accept();
        return true;
    }
    auto* ce = static_cast<QContextMenuEvent*>(e);
    ce->accept();
    // The press that opened the menu took the pointer capture for the control under it; the
    // menu takes the pointer now.
    platform::current().ReleaseCapture();
    m_menu->popup(ce->globalPos());
    // Opened from the keyboard (the Menu key, Shift+F10, a screen reader's action), the menu
    // opens on its first item, which a screen reader speaks at once.
    if (ce->reason() == QContextMenuEvent::Keyboard) {
        const QList<QAction*> items = m_menu->actions();
        const auto first = std::find_if(items.begin(), items.end(), [](const QAction* a) {
            return !a->isSeparator() && a->isVisible() && a->isEnabled();
        });
        if (first != items.end())
            m_menu->setActiveAction(*first);
    }
    return true;
}

void ViewMenu::sync() {
    platform::FocusTracker& tracker = platform::focusTracker();
    const bool can = tracker.available();
    m_follow->setEnabled(can);
    m_follow->setToolTip(can ? QString() : tracker.unavailableReason());
    m_follow->setChecked(m_focus->isOn());
    for (auto& [a, rb] : m_zooms)
        a->setChecked(rb->isChecked());
    for (auto& [a, box] : m_boxes)
        a->setChecked(box->isChecked());
}

QWidget* ViewMenu::activeForm() const {
    if (DLG_JLUPE != nullptr && DLG_JLUPE->isVisible())
        return DLG_JLUPE;
    return m_main;
}

void ViewMenu::toggleFollow(bool on) {
    platform::FocusTracker& tracker = platform::focusTracker();
    if (on && !tracker.available()) {
        m_follow->setChecked(false);
        return;
    }
    m_follow->setChecked(m_focus->setOn(on) ? on : m_focus->isOn());
    if (!on || !m_focus->isOn() || m_asked)
        return;
    // Programs built with Qt tell their caret only when the desktop's switch was on as they
    // started. It is the user's desktop-wide setting: ask, once, and never turn it off. The
    // switch is read without waiting; following runs meanwhile.
    tracker.readAccessibilitySwitch(this, [this](std::optional<bool> sw) {
        if (!sw || *sw || m_asked || !m_focus->isOn())
            return;
        m_asked = true;
        const auto answer = QMessageBox::question(
            activeForm(), Application != nullptr ? Application->Title() : QString(),
            tr("Programme, die mit Qt gebaut sind, melden ihren Textcursor nur, "
               "wenn die Barrierefreiheit des Desktops eingeschaltet ist. Soll "
               "sie eingeschaltet werden?\n\nQt-Programme, die schon geöffnet "
               "sind, müssen dafür neu gestartet werden."),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer == QMessageBox::Yes)
            platform::focusTracker().turnOnAccessibilitySwitch();
    });
}

void ViewMenu::setSmooth(bool on) {
    accessible::announceState(m_smooth->text(), on, activeForm());
    // The views enlarge their pictures again at once, also while the ticks rest.
    const TImage::Scaler scaler = on ? TImage::Scaler(&magnifier::smoothStretch) : nullptr;
    m_main->IMG->setScaler(scaler);
    if (DLG_JLUPE != nullptr)
        DLG_JLUPE->IMG->setScaler(scaler);
}

QAction* ViewMenu::textAidsEnd() const {
    // The aids for text (following the focus, large text, reading aloud) at the menu's top,
    // before the separator ahead of copying.
    const QList<QAction*> all = m_menu->actions();
    if (const auto at = all.indexOf(m_copy); at > 0 && all.at(at - 1)->isSeparator())
        return all.at(at - 1);
    return m_copy;
}

void ViewMenu::addLargeText(LargeTextView* large) {
    m_large = large;
    // Off at each start, as every aid.
    m_largeText = new QAction(tr("Text groß"), this);
    m_largeText->setCheckable(true);
    m_largeText->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(m_largeText, &QAction::toggled, this, &ViewMenu::setLargeText);
    m_menu->insertAction(textAidsEnd(), m_largeText);
}

void ViewMenu::addReading(ReadAloud* reading) {
    m_reading = reading;
    QAction* before = textAidsEnd();
    // The rate has keys only, the menu stays short.
    const auto item = [this, before](const QString& text, QKeyCombination key, auto slot,
                                     bool inMenu = true) {
        auto* a = new QAction(text, this);
        if (inMenu)
            m_menu->insertAction(before, a);
        a->setShortcut(QKeySequence(key));
        connect(a, &QAction::triggered, this, slot);
        m_readingActions.push_back(a);
        return a;
    };
    m_read = item(tr("Vorlesen"), Qt::CTRL | Qt::Key_R, [this] {
        // From the caret while it leads, else from the pointer.
        const std::optional<QPoint> at = m_focus->focusLeads()
                                             ? std::optional(m_focus->caretMiddle())
                                             : platform::current().GetCursorPos();
        if (at)
            m_reading->readAt(*at);
    });
    item(tr("Vorlesen anhalten"), Qt::CTRL | Qt::Key_H, [this] { m_reading->stop(); });
    item(
        tr("Schneller vorlesen"), Qt::CTRL | Qt::Key_Up, [this] { m_reading->stepRate(1); }, false);
    item(
        tr("Langsamer vorlesen"), Qt::CTRL | Qt::Key_Down, [this] { m_reading->stepRate(-1); },
        false);
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        const bool can = m_reading->available();
        for (QAction* a : m_readingActions) {
            a->setEnabled(can);
            a->setToolTip(can ? QString() : m_reading->unavailableReason());
        }
    });
}

void ViewMenu::setLargeText(bool on) {
    if (m_large == nullptr)
        return;
    if (on && !platform::textReader().available()) {
        m_largeText->setChecked(false);
        return;
    }
    accessible::announceState(m_largeText->text(), on, activeForm());
    m_large->setOn(on);
}

void ViewMenu::stepZoom(int step) {
    int current = -1;
    for (int i = 0; i < static_cast<int>(m_zooms.size()); ++i)
        if (m_zooms[i].second->isChecked())
            current = i;
    const int last = static_cast<int>(m_zooms.size()) - 1;
    if (beyond && beyond(step, current == last)) {
        sync();
        return;
    }
    const int next = std::clamp(current < 0 ? 1 : current + step, 0, last);
    m_zooms[next].second->click();
    sync();
    if (zoomStepped)
        zoomStepped();
}

QString ViewMenu::zoomLevel() const {
    if (const float high = highZoom ? highZoom() : 0.0f; high > 0.0f)
        return QStringLiteral("%1 %").arg(qRound(high * 100.0f));
    QString level;
    for (const auto& [a, rb] : m_zooms)
        if (rb->isChecked())
            level = rb->text();
    return level;
}

QImage ViewMenu::viewPicture() const {
    // The large view where it shows, else the main window's.
    const bool large =
        DLG_JLUPE != nullptr && DLG_JLUPE->isVisible() && DLG_JLUPE->largeView().has_value();
    QImage shown = (large ? DLG_JLUPE->IMG : m_main->IMG)->rendered();
    if (shown.isNull()) {
        // Before the first tick the view shows its black panel.
        shown = QImage(m_main->IMG->size(), QImage::Format_RGB32);
        shown.fill(Qt::black);
        return shown;
    }
    return shown.convertToFormat(QImage::Format_RGB32);
}

void ViewMenu::copyView() {
    QApplication::clipboard()->setImage(viewPicture());
}

void ViewMenu::saveView() {
    // The picture of the moment the user asked; the view goes on while the dialog is open.
    const QImage picture = viewPicture();
    const QString name = fileNameAsker()(activeForm());
    if (name.isEmpty())
        return;
    const QString error = writePng(picture, name);
    if (!error.isEmpty() && Application != nullptr)
        Application->HandleException(
            Exception(tr("Die Ansicht kann nicht in \"%1\" gespeichert werden: %2")
                          .arg(name, error)
                          .toStdString()));
}
