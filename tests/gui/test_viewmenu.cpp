// The view's context menu and the windows' keys on the real forms and the fake platform:
// following the keyboard focus (with a fake tracker), copy, save, the zoom keys and the items
// that mirror the main window's controls.
#define QTEST_QPA_MOUSE_HANDLING

#include "components/application.h"
#include "forms/focusfollow.h"
#include "forms/jlupe.h"
#include "forms/largeviews.h"
#include "forms/lupe.h"
#include "forms/viewmenu.h"
#include "magnifier/smooth.h"
#include "support/fakefocus.h"
#include "support/formsapp.h"
#include "support/messageboxwatcher.h"
#include "support/pixels.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QMenu>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using testsupport::fake;
using testsupport::viewOrigin;

namespace {

testsupport::FakeFocusTracker* g_tracker = nullptr;

void tick() {
    DLG_LUPE->Timer1Timer(nullptr);
}

ViewMenu& menu() {
    return *DLG_LUPE->viewMenu();
}

// The action of the menu whose text is `text`.
QAction* item(const QString& text) {
    const auto actions = menu().menu()->actions();
    for (QAction* a : actions)
        if (a->text() == text)
            return a;
    return nullptr;
}

void key(QWidget* form, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QApplication::setActiveWindow(form);
    QTest::keyClick(form, static_cast<Qt::Key>(k), mods);
}

} // namespace

class TestViewMenu : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menuOpensOnViewAndFreeAreaNotOnIcon();
    void itemsMirrorControls_data();
    void itemsMirrorControls();
    void zoomKeysStepThroughLevels();
    void largeViewItemsAndKeys_data();
    void largeViewItemsAndKeys();
    void zoomBeyondButtonsInLargeViews();
    void copyPutsViewOnClipboard();
    void smoothingInBothViews();
    void saveWritesViewAsPng();
    void saveFailureIsShown();
    void saveOntoFullDiskLeavesNothing_data();
    void saveOntoFullDiskLeavesNothing();
    void focusLeadsUntilPointerMoves();
    void switchAskedOnceNeverTurnedOff();
    void focusBeforeTurningOnIsTaken();
    void noBusDisablesOnlyFollowing();
    void waylandSessionRefused_data();
    void waylandSessionRefused();
    void logicalPixelsScaled_data();
    void logicalPixelsScaled();
};

void TestViewMenu::initTestCase() {
    DLG_LUPE->Timer1->setEnabled(false);
    QVERIFY(QTest::qWaitForWindowExposed(DLG_LUPE));
}

void TestViewMenu::init() {
    fake().cursor = QPoint(300, 200);
    g_tracker->canRun = true;
    g_tracker->switchState = true;
    DLG_LUPE->MOUSE->setChecked(true);
    DLG_LUPE->INV->setChecked(false);
    DLG_LUPE->SW->setChecked(false);
    DLG_LUPE->RBZ2->setChecked(true);
    DLG_LUPE->CUR_IMG->show();
    DLG_JLUPE->hide();
    DLG_LUPE->show();
    tick();
}

void TestViewMenu::cleanup() {
    menu().menu()->hide();
    if (menu().followAction()->isChecked())
        menu().followAction()->trigger();
    if (menu().smoothAction()->isChecked())
        menu().smoothAction()->trigger();
    ViewMenu::fileNameAsker() = nullptr;
}

// A right press on the view and on the window's free area opens the menu; on the magnifier icon
// it picks the icon up as ever and opens nothing. The compact window's view opens it too.
void TestViewMenu::menuOpensOnViewAndFreeAreaNotOnIcon() {
    struct Case {
        const char* name;
        QWidget* form;
        QWidget* on;
        QPoint at;
        bool opens;
    };
    DLG_LUPE->show();
    const Case cases[] = {
        {"main view", DLG_LUPE, DLG_LUPE->IMG, {200, 100}, true},
        {"main free area", DLG_LUPE, DLG_LUPE, {420, 260}, true},
        {"magnifier icon", DLG_LUPE, DLG_LUPE->CUR_IMG, {10, 10}, false},
    };
    for (const Case& c : cases) {
        QTest::mousePress(c.on, Qt::RightButton, {}, c.at);
        QVERIFY2(menu().menu()->isVisible() == c.opens, c.name);
        if (c.on == DLG_LUPE->CUR_IMG)
            QVERIFY(DLG_LUPE->CUR_IMG->isHidden()); // picked up, as ever
        menu().menu()->hide();
        QTest::mouseRelease(c.on, Qt::RightButton, {}, c.at);
        QCOMPARE(Application->GetCapture(), nullptr);
    }
    DLG_LUPE->CUR_IMG->show();

    DLG_LUPE->IMGDblClick(nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(DLG_JLUPE));
    QTest::mousePress(DLG_JLUPE->IMG, Qt::RightButton, {}, QPoint(300, 120));
    QVERIFY(menu().menu()->isVisible());
    menu().menu()->hide();
    QTest::mouseRelease(DLG_JLUPE->IMG, Qt::RightButton, {}, QPoint(300, 120));
}

void TestViewMenu::itemsMirrorControls_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("radio");
    for (const char* rb : {"RBZ1", "RBZ25", "RBZ3", "RBZ4", "RBZ8", "RBZ10", "RBZ2"})
        QTest::newRow(rb) << DLG_LUPE->findChild<QRadioButton*>(rb)->text() << rb << true;
    QTest::newRow("INV") << QStringLiteral("Invertieren") << "INV" << false;
    QTest::newRow("SW") << QStringLiteral("Graustufen") << "SW" << false;
    QTest::newRow("MOUSE") << QStringLiteral("Der Maus immer folgen") << "MOUSE" << false;
}

// Each item sets its control (a zoom level checks its button and unchecks the others), and the
// menu shows the controls' states when it opens.
void TestViewMenu::itemsMirrorControls() {
    QFETCH(QString, text);
    QFETCH(QString, control);
    QFETCH(bool, radio);
    auto* button = DLG_LUPE->findChild<QAbstractButton*>(control);
    QAction* a = item(text);
    QVERIFY(a != nullptr && button != nullptr);
    const bool before = button->isChecked();
    a->trigger();
    QCOMPARE(button->isChecked(), radio ? true : !before);
    QCOMPARE(a->isChecked(), button->isChecked());
    if (radio) {
        const auto radios = DLG_LUPE->findChildren<QRadioButton*>();
        QCOMPARE(std::count_if(radios.begin(), radios.end(),
                               [](QRadioButton* r) { return r->isChecked(); }),
                 1);
    } else {
        button->click(); // back, from the window
        QCOMPARE(button->isChecked(), before);
    }
    menu().menu()->popup(QPoint(10, 10));
    QCOMPARE(a->isChecked(), button->isChecked());
}

// "+" and "-" step through the seven levels in both windows and stop at either end.
void TestViewMenu::zoomKeysStepThroughLevels() {
    const QList<QRadioButton*> order = {DLG_LUPE->RBZ1, DLG_LUPE->RBZ2, DLG_LUPE->RBZ25,
                                        DLG_LUPE->RBZ3, DLG_LUPE->RBZ4, DLG_LUPE->RBZ8,
                                        DLG_LUPE->RBZ10};
    for (int i = 2; i < order.size(); ++i) {
        key(DLG_LUPE, Qt::Key_Plus);
        QVERIFY2(order[i]->isChecked(), qPrintable(order[i]->objectName()));
    }
    key(DLG_LUPE, Qt::Key_Plus);
    QVERIFY(DLG_LUPE->RBZ10->isChecked());

    DLG_LUPE->IMGDblClick(nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(DLG_JLUPE));
    for (int i = order.size() - 2; i >= 0; --i) {
        key(DLG_JLUPE, Qt::Key_Minus);
        QVERIFY2(order[i]->isChecked(), qPrintable(order[i]->objectName()));
    }
    key(DLG_JLUPE, Qt::Key_Minus);
    QVERIFY(DLG_LUPE->RBZ1->isChecked());
}

// The large views' items, each with its key beside it, English beside German, and the key
// doing what the item does.
void TestViewMenu::largeViewItemsAndKeys_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<int>("place"); // where the key puts the view; -1: it stays where it is
    using Place = TDLG_JLUPE::Place;
    QTest::newRow("top") << "Oben andocken" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)
                         << static_cast<int>(Place::Top);
    QTest::newRow("bottom") << "Unten andocken" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U)
                            << static_cast<int>(Place::Bottom);
    QTest::newRow("centred") << "Zeiger in der Mitte halten"
                             << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M) << -1;
    QTest::newRow("wider") << "Breiter" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right) << -1;
    QTest::newRow("taller") << "Höher" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down) << -1;
}

void TestViewMenu::largeViewItemsAndKeys() {
    QFETCH(QString, text);
    QFETCH(QKeySequence, keys);
    QFETCH(int, place);
    LargeViews* large = DLG_LUPE->largeViews();
    std::vector<QAction*> all{large->topAction(), large->bottomAction(), large->centredAction()};
    all.insert(all.end(), large->sizeActions().begin(), large->sizeActions().end());
    QAction* a = nullptr;
    for (QAction* x : all)
        if (x->text() == text)
            a = x;
    QVERIFY2(a != nullptr, qPrintable(text));
    QCOMPARE(a->shortcut(), keys);
    QVERIFY(DLG_LUPE->actions().contains(a));
    QVERIFY(DLG_JLUPE->actions().contains(a));
    QVERIFY(!QCoreApplication::translate("LargeViews", qPrintable(text)).isEmpty());

    DLG_LUPE->IMGDblClick(nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(DLG_JLUPE));
    const QSize before = DLG_JLUPE->size();
    const bool centred = a == large->centredAction() && a->isChecked();
    QApplication::setActiveWindow(DLG_JLUPE);
    QTest::keyClick(DLG_JLUPE, keys[0].key(), keys[0].keyboardModifiers());
    if (place >= 0) {
        QCOMPARE(static_cast<int>(DLG_JLUPE->place()), place);
        QVERIFY(DLG_JLUPE->isVisible());
        QVERIFY(DLG_JLUPE->largeView().has_value());
    } else if (a == large->centredAction()) {
        QCOMPARE(DLG_JLUPE->follow(),
                 centred ? magnifier::Follow::Push : magnifier::Follow::Centred);
        a->trigger(); // the calmer one again
    } else {
        QVERIFY(DLG_JLUPE->size() != before);
    }
    // Back as at the start: the compact window at the design's size, then the main window.
    DLG_JLUPE->showCompact(QPoint(0, 0));
    DLG_JLUPE->resize(TDLG_JLUPE::kDesignSize);
    QCOMPARE(DLG_JLUPE->place(), TDLG_JLUPE::Place::Compact);
    DLG_JLUPE->IMGDblClick(nullptr);
}

// In a large view "+" and Ctrl+wheel step on beyond 1000 % up to 3200 %, and back; the copy is
// the view's size over the zoom. A click on a zoom button ends the levels beyond.
void TestViewMenu::zoomBeyondButtonsInLargeViews() {
    DLG_LUPE->RBZ10->setChecked(true);
    DLG_LUPE->IMGDblClick(nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(DLG_JLUPE));
    DLG_JLUPE->resize(808, 408);
    QTRY_COMPARE(DLG_JLUPE->size(), QSize(808, 408));
    const struct {
        int key;
        const char* level;
        QSize copy; // of the 800 x 400 view
    } steps[] = {
        {Qt::Key_Plus, "1200 %", {66, 33}},  {Qt::Key_Plus, "1600 %", {50, 25}},
        {Qt::Key_Plus, "2000 %", {40, 20}},  {Qt::Key_Plus, "2400 %", {33, 16}},
        {Qt::Key_Plus, "3200 %", {25, 12}},  {Qt::Key_Plus, "3200 %", {25, 12}},
        {Qt::Key_Minus, "2400 %", {33, 16}},
    };
    for (const auto& s : steps) {
        key(DLG_JLUPE, s.key);
        QCOMPARE(menu().zoomLevel(), QString::fromLatin1(s.level));
        tick();
        QCOMPARE(DLG_LUPE->IMG->Picture().Image().size(), s.copy);
        QAccessibleInterface* view = QAccessible::queryAccessibleInterface(DLG_JLUPE->IMG);
        QVERIFY(view->text(QAccessible::Description).endsWith(QLatin1String(s.level)));
    }
    QWheelEvent wheel(QPointF(100, 100), DLG_JLUPE->IMG->mapToGlobal(QPointF(100, 100)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(DLG_JLUPE->IMG, &wheel);
    QCOMPARE(menu().zoomLevel(), QStringLiteral("2000 %"));
    DLG_LUPE->RBZ4->click();
    QCOMPARE(menu().zoomLevel(), DLG_LUPE->RBZ4->text());
    DLG_JLUPE->resize(TDLG_JLUPE::kDesignSize);
    QTRY_COMPARE(DLG_JLUPE->size(), TDLG_JLUPE::kDesignSize);
    DLG_JLUPE->IMGDblClick(nullptr);
}

// Ctrl+C puts the view's picture, as shown (stretched, inverted), on the clipboard.
void TestViewMenu::copyPutsViewOnClipboard() {
    DLG_LUPE->INV->setChecked(true);
    DLG_LUPE->RBZ4->setChecked(true);
    tick();
    QApplication::clipboard()->clear();
    key(DLG_LUPE, Qt::Key_C, Qt::ControlModifier);
    const QImage got = QApplication::clipboard()->image();
    QCOMPARE(got.size(), QSize(400, 160));
    const QImage want = stretchReplicate(
        testsupport::expectedCopy(fake().screen, {}, QRect(300 - 9, 200 - 9, 100, 40), true),
        QSize(400, 160));
    QCOMPARE(testsupport::firstDifference(got.convertToFormat(QImage::Format_RGB32),
                                          want.convertToFormat(QImage::Format_RGB32)),
             QString());
}

// "Kanten glätten" (Ctrl+G, in either window) enlarges both views smoothly, after invert and
// greys, at a fractional zoom; copy gives it as shown; off, both are exact again.
void TestViewMenu::smoothingInBothViews() {
    DLG_LUPE->INV->setChecked(true);
    DLG_LUPE->SW->setChecked(true);
    DLG_LUPE->RBZ25->setChecked(true);
    DLG_LUPE->hide();
    DLG_JLUPE->show();
    tick();
    QVERIFY(!menu().smoothAction()->isChecked());
    const QImage copy = DLG_LUPE->IMG->Picture().Image(); // inverted, then grey
    QCOMPARE(copy.format(), QImage::Format_Indexed8);
    const QImage smooth = magnifier::smoothStretch(copy, QSize(400, 160));
    const QImage plain =
        stretchReplicate(copy, QSize(400, 160)).convertToFormat(QImage::Format_RGB32);
    QVERIFY(smooth != plain);
    const auto shown = [](TImage* img) {
        return img->rendered().copy(0, 0, 400, 160).convertToFormat(QImage::Format_RGB32);
    };
    key(DLG_JLUPE, Qt::Key_G, Qt::ControlModifier);
    QVERIFY(menu().smoothAction()->isChecked());
    QCOMPARE(testsupport::firstDifference(shown(DLG_JLUPE->IMG), smooth), QString());
    QCOMPARE(testsupport::firstDifference(shown(DLG_LUPE->IMG), smooth), QString());
    QApplication::clipboard()->clear();
    key(DLG_JLUPE, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(testsupport::firstDifference(
                 QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), smooth),
             QString());
    key(DLG_JLUPE, Qt::Key_G, Qt::ControlModifier);
    QVERIFY(!menu().smoothAction()->isChecked());
    QCOMPARE(testsupport::firstDifference(shown(DLG_JLUPE->IMG), plain), QString());
    QCOMPARE(testsupport::firstDifference(shown(DLG_LUPE->IMG), plain), QString());
}

// Ctrl+S writes the picture of the moment of the key to the file the user names.
void TestViewMenu::saveWritesViewAsPng() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("view.png"));
    const QImage shown = menu().viewPicture();
    ViewMenu::fileNameAsker() = [&](QWidget*) {
        fake().cursor = QPoint(100, 100); // the view goes on while the dialog is open
        tick();
        return path;
    };
    key(DLG_LUPE, Qt::Key_S, Qt::ControlModifier);
    QImage saved(path, "PNG");
    QVERIFY(!saved.isNull());
    QCOMPARE(testsupport::firstDifference(saved.convertToFormat(QImage::Format_RGB32), shown),
             QString());

    // Cancelled: nothing is written.
    ViewMenu::fileNameAsker() = [](QWidget*) { return QString(); };
    QVERIFY(QFile::remove(path));
    menu().saveAction()->trigger();
    QVERIFY(!QFile::exists(path));
}

void TestViewMenu::saveFailureIsShown() {
    testsupport::MessageBoxWatcher watcher;
    ViewMenu::fileNameAsker() = [](QWidget*) {
        return QStringLiteral("/nonexistent-folder/view.png");
    };
    menu().saveAction()->trigger();
    QTRY_COMPARE(watcher.seen.size(), 1);
    QVERIFY(watcher.seen[0].text.contains(QStringLiteral("/nonexistent-folder/view.png")));
    QCOMPARE(watcher.seen[0].icon, QMessageBox::Critical);
}

namespace {

// A small file system of its own (64 kB) over a temporary folder, for as long as it lives.
struct SmallDisk {
    QTemporaryDir dir;
    QString why; // why there is none, when there is none
    bool mounted = false;

    SmallDisk() {
        if (::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, "size=64k") !=
            0)
            why = QStringLiteral("cannot mount a small file system here: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        else
            mounted = true;
    }
    ~SmallDisk() {
        if (mounted)
            ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Fills the disk with one file, then gives `spare` bytes back.
    bool fill(qint64 spare) {
        const int fd = ::open(QFile::encodeName(dir.filePath(QStringLiteral("filler"))).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        qint64 size = 0;
        for (ssize_t n; (n = ::write(fd, block.constData(), block.size())) > 0;)
            size += n;
        const bool full =
            errno == ENOSPC && ::ftruncate(fd, std::max<qint64>(0, size - spare)) == 0;
        return ::close(fd) == 0 && full;
    }
};

} // namespace

// A save onto a full disk is told once, and leaves nothing under the chosen name but what was
// there before: no empty file when a small picture fails only as the last bytes are flushed, no
// partial one when a large one only begins to fit, and a file already under the name stays.
void TestViewMenu::saveOntoFullDiskLeavesNothing_data() {
    QTest::addColumn<bool>("large");        // noise, larger than the whole disk as a PNG
    QTest::addColumn<qint64>("spare");      // bytes left on the disk
    QTest::addColumn<QByteArray>("before"); // what is under the name beforehand (null: nothing)
    QTest::newRow("small, full, new name") << false << qint64(0) << QByteArray();
    QTest::newRow("small, full, file there") << false << qint64(0) << QByteArray("saved before");
    QTest::newRow("large, part fits, new name") << true << qint64(16384) << QByteArray();
    QTest::newRow("large, part fits, file there")
        << true << qint64(16384) << QByteArray("saved before");
}

void TestViewMenu::saveOntoFullDiskLeavesNothing() {
    QFETCH(bool, large);
    QFETCH(qint64, spare);
    QFETCH(QByteArray, before);
    SmallDisk disk;
    if (!disk.mounted)
        QSKIP(qPrintable(disk.why));
    const QString path = disk.dir.filePath(QStringLiteral("view.png"));
    if (!before.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(before), before.size());
    }
    const QImage screen = fake().screen;
    if (large) {
        QImage noise(screen.size(), QImage::Format_RGB32);
        QRandomGenerator random(24);
        for (int y = 0; y < noise.height(); ++y)
            random.fillRange(reinterpret_cast<quint32*>(noise.scanLine(y)), noise.width());
        fake().screen = noise;
        DLG_LUPE->RBZ1->setChecked(true);
        tick();
        fake().screen = screen;
    }
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(menu().viewPicture().save(&buffer, "PNG"));
    QVERIFY(large ? png.size() > 64 * 1024 : png.size() < 4096);
    QVERIFY(disk.fill(spare));

    testsupport::MessageBoxWatcher watcher;
    ViewMenu::fileNameAsker() = [&](QWidget*) { return path; };
    menu().saveAction()->trigger();
    QTRY_COMPARE(watcher.seen.size(), 1);
    QVERIFY(watcher.seen[0].text.contains(path));
    // In the program's language (German here), whatever the system's locale says.
    QVERIFY2(watcher.seen[0].text.contains(
                 QStringLiteral("Auf dem Datenträger ist kein Platz mehr frei")),
             qPrintable(watcher.seen[0].text));
    QCOMPARE(watcher.seen[0].icon, QMessageBox::Critical);
    QTest::qWait(100);
    QCOMPARE(watcher.seen.size(), 1);

    QStringList left{QStringLiteral("filler")};
    if (!before.isNull())
        left.append(QStringLiteral("view.png"));
    QCOMPARE(QDir(disk.dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), left);
    if (!before.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }
}

// With following on, a caret move takes the view there (the caret where the pointer would be,
// so the marker points at it); a pointer motion hands it back; frozen, nothing moves; while the
// icon is held the pointer leads.
void TestViewMenu::focusLeadsUntilPointerMoves() {
    const QPoint centre = DLG_LUPE->RBZ2->isChecked() ? QPoint(15, 15) : QPoint();
    g_tracker->move({400, 300}); // not listening: nothing
    tick();
    QCOMPARE(viewOrigin(), fake().cursor - centre);

    key(DLG_LUPE, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(menu().followAction()->isChecked());
    QVERIFY(g_tracker->listening());
    g_tracker->move({400, 300});
    tick();
    QCOMPARE(viewOrigin(), QPoint(400, 300) - centre);
    tick(); // the pointer stayed: the caret keeps the lead
    QCOMPARE(viewOrigin(), QPoint(400, 300) - centre);

    fake().cursor = QPoint(310, 200);
    tick();
    QCOMPARE(viewOrigin(), QPoint(310, 200) - centre);

    g_tracker->move({450, 250});
    DLG_LUPE->MOUSE->setChecked(false); // frozen: the view stays
    tick();
    QCOMPARE(viewOrigin(), QPoint(310, 200) - centre);
    DLG_LUPE->MOUSE->setChecked(true);
    tick();
    QCOMPARE(viewOrigin(), QPoint(450, 250) - centre);

    DLG_LUPE->CUR_IMG->hide(); // the icon held: the pointer leads
    tick();
    QCOMPARE(viewOrigin(), QPoint(310, 200) - QPoint(15, 15));
    DLG_LUPE->CUR_IMG->show();

    key(DLG_LUPE, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(!g_tracker->listening());
    g_tracker->move({400, 300});
    tick();
    QCOMPARE(viewOrigin(), QPoint(310, 200) - centre);
}

// The desktop's switch is off: the user is asked once, and it is turned on only on "Ja"; it is
// never turned off.
void TestViewMenu::switchAskedOnceNeverTurnedOff() {
    g_tracker->switchState = false;
    testsupport::MessageBoxWatcher watcher;
    watcher.acceptNow = [](QMessageBox* box) {
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        if (yes != nullptr)
            yes->click();
        return yes == nullptr;
    };
    menu().followAction()->trigger();
    QCOMPARE(watcher.seen.size(), 1);
    QVERIFY(watcher.seen[0].text.contains(QStringLiteral("neu gestartet")));
    QCOMPARE(g_tracker->switchTurnedOn, 1);
    QVERIFY(menu().followAction()->isChecked());
    // Then the user is told that programs already open report only later.
    QTRY_COMPARE(watcher.seen.size(), 2);
    QVERIFY(watcher.seen[1].text.contains(QStringLiteral("das nächste Mal")));

    menu().followAction()->trigger(); // off: the switch stays on
    QVERIFY(!menu().followAction()->isChecked());
    g_tracker->switchState = false;
    menu().followAction()->trigger(); // on again: not asked again
    QCOMPARE(watcher.seen.size(), 2);
    QCOMPARE(g_tracker->switchTurnedOn, 1);
}

// Without a bus the item is disabled and says why; Ctrl+F does nothing; the rest works.
void TestViewMenu::noBusDisablesOnlyFollowing() {
    g_tracker->canRun = false;
    menu().menu()->popup(QPoint(10, 10));
    QVERIFY(!menu().followAction()->isEnabled());
    QCOMPARE(menu().followAction()->toolTip(), g_tracker->reason);
    menu().menu()->hide();
    key(DLG_LUPE, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(!menu().followAction()->isChecked());
    QVERIFY(!g_tracker->listening());
    key(DLG_LUPE, Qt::Key_Plus);
    QVERIFY(DLG_LUPE->RBZ25->isChecked());
}

// The focus that another program had before the option was turned on is told once, as listening
// begins; the view goes there at the next tick without a further move.
void TestViewMenu::focusBeforeTurningOnIsTaken() {
    g_tracker->currentFocus = QPoint(120, 90);
    key(DLG_LUPE, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(menu().followAction()->isChecked());
    QCoreApplication::processEvents();
    tick();
    const QPoint centre = DLG_LUPE->RBZ2->isChecked() ? QPoint(15, 15) : QPoint();
    QCOMPARE(viewOrigin(), QPoint(120, 90) - centre);
    key(DLG_LUPE, Qt::Key_F, Qt::ControlModifier);
    g_tracker->currentFocus.reset();
}

// In a Wayland session the places that programs report are inside their own windows: the
// option is refused there with a reason; an X11 session is fine.
void TestViewMenu::waylandSessionRefused_data() {
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<bool>("refused");
    QTest::newRow("X11") << QStringList{"DISPLAY=:0", "XDG_SESSION_TYPE=x11"} << false;
    QTest::newRow("nothing set") << QStringList{} << false;
    QTest::newRow("Wayland display")
        << QStringList{"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0"} << true;
    QTest::newRow("Wayland session") << QStringList{"XDG_SESSION_TYPE=wayland"} << true;
    QTest::newRow("empty Wayland display")
        << QStringList{"WAYLAND_DISPLAY=", "XDG_SESSION_TYPE=tty"} << false;
}

void TestViewMenu::waylandSessionRefused() {
    QFETCH(QStringList, env);
    QFETCH(bool, refused);
    QProcessEnvironment e;
    for (const QString& kv : env)
        e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    const QString why = platform::focusSessionProblem(e);
    QCOMPARE(!why.isEmpty(), refused);
    if (refused)
        QVERIFY(why.contains(QStringLiteral("Wayland")));
}

// A program that draws at a scale reports logical pixels; the point is taken to device pixels
// by the scale its toolkit reads from its environment.
void TestViewMenu::logicalPixelsScaled_data() {
    QTest::addColumn<QByteArray>("toolkit");
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<QPoint>("device");
    const QPoint p(101, 40);
    QTest::newRow("GTK unscaled") << QByteArray("GTK") << QStringList{} << p;
    QTest::newRow("GTK 2") << QByteArray("GTK") << QStringList{"GDK_SCALE=2"} << QPoint(202, 80);
    QTest::newRow("GTK not a number") << QByteArray("GTK") << QStringList{"GDK_SCALE=zwei"} << p;
    QTest::newRow("GTK ignores Qt's") << QByteArray("GTK") << QStringList{"QT_SCALE_FACTOR=2"} << p;
    QTest::newRow("Qt 2") << QByteArray("Qt") << QStringList{"QT_SCALE_FACTOR=2"}
                          << QPoint(202, 80);
    QTest::newRow("Qt 1.5") << QByteArray("Qt") << QStringList{"QT_SCALE_FACTOR=1.5"}
                            << QPoint(152, 60);
    QTest::newRow("Qt ignores GTK's") << QByteArray("Qt") << QStringList{"GDK_SCALE=2"} << p;
    QTest::newRow("Qt screens alike")
        << QByteArray("Qt") << QStringList{"QT_SCREEN_SCALE_FACTORS=screen0=2;screen1=2"}
        << QPoint(202, 80);
    QTest::newRow("Qt both") << QByteArray("Qt")
                             << QStringList{"QT_SCALE_FACTOR=1.5", "QT_SCREEN_SCALE_FACTORS=2"}
                             << QPoint(303, 120);
    QTest::newRow("Qt screens differ")
        << QByteArray("Qt") << QStringList{"QT_SCREEN_SCALE_FACTORS=1;2"} << p;
    QTest::newRow("Qt negative") << QByteArray("Qt") << QStringList{"QT_SCALE_FACTOR=-2"} << p;
    QTest::newRow("other toolkit") << QByteArray("gecko") << QStringList{"GDK_SCALE=2"} << p;
}

void TestViewMenu::logicalPixelsScaled() {
    QFETCH(QByteArray, toolkit);
    QFETCH(QStringList, env);
    QFETCH(QPoint, device);
    QProcessEnvironment e;
    for (const QString& kv : env)
        e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    QCOMPARE(platform::toDevicePixels(QPoint(101, 40), platform::toolkitScale(toolkit, e)), device);
}

int main(int argc, char** argv) {
    auto tracker = std::make_unique<testsupport::FakeFocusTracker>();
    g_tracker = tracker.get();
    platform::installFocusTracker(std::move(tracker));
    TestViewMenu test;
    return testsupport::runWithForms(test, argc, argv);
}

#include "test_viewmenu.moc"
