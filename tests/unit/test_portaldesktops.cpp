// What each kind of desktop gives the Wayland screen, and what the user is told about it: the
// screen of a Wayland desktop against a portal that behaves like that desktop's (fake_portal.py)
// on a private session bus, with a fake X11 screen standing in for XWayland's.

#include "platform/desktopdialog.h"
#include "platform/fake/fakeplatform.h"
#include "platform/portal/portalscreen.h"
#include "platform/portal/portalsession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using platform::DesktopDialog;
using platform::FakePlatform;
using platform::PortalScreen;
using platform::RasterOp;
using platform::portal::PortalSession;

namespace {

// A session bus that starts no services: a portal runs only where a case starts one.
const char kBusConfig[] = "<busconfig>\n"
                          "  <type>session</type>\n"
                          "  <listen>unix:tmpdir=/tmp</listen>\n"
                          "  <auth>EXTERNAL</auth>\n"
                          "  <policy context=\"default\">\n"
                          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                          "    <allow eavesdrop=\"true\"/>\n"
                          "    <allow own=\"*\"/>\n"
                          "  </policy>\n"
                          "</busconfig>\n";

constexpr QRgb kX11Colour = 0xff336699;
const QPoint kX11Pointer(123, 45);

} // namespace

class TestPortalDesktops : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyDesktopIsToldWhatItGets_data();
    void everyDesktopIsToldWhatItGets();
    void ourWindowsStepDownWhileTheDialogWaits_data();
    void ourWindowsStepDownWhileTheDialogWaits();
    void unusableTokenFileIsToldAndSharingGoesOn();

private:
    // Starts the fake portal with `options`; false when it does not come up.
    static bool startPortal(QProcess& fake, const QStringList& options);
    QTemporaryDir m_dir;
    QProcess m_bus;
};

void TestPortalDesktops::initTestCase() {
    QVERIFY(m_dir.isValid());
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")) ||
        QProcess::execute(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QStringLiteral("from gi.repository import Gio")}) != 0)
        QSKIP("no python3-gi for the portal of the test");
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile f(config);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kBusConfig);
    f.close();
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                 QStringLiteral("--print-address=1")});
    QVERIFY2(m_bus.waitForStarted(5000), "no dbus-daemon");
    QVERIFY(m_bus.waitForReadyRead(5000));
    const QByteArray address = m_bus.readLine().trimmed();
    QVERIFY(!address.isEmpty());
    // Before the first use of the session bus: the program's connection is this one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    // The permission token goes to a directory of the test's own.
    qputenv("XDG_STATE_HOME", m_dir.filePath(QStringLiteral("state")).toLocal8Bit());
}

void TestPortalDesktops::cleanupTestCase() {
    m_bus.kill();
    m_bus.waitForFinished(5000);
}

bool TestPortalDesktops::startPortal(QProcess& fake, const QStringList& options) {
    fake.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fake.start(QStringLiteral("/usr/bin/python3"),
               QStringList{QStringLiteral(LUPE_FAKE_PORTAL)} + options);
    return fake.waitForReadyRead(10000) && fake.readLine().trimmed() == "ready";
}

void TestPortalDesktops::everyDesktopIsToldWhatItGets_data() {
    QTest::addColumn<QStringList>("portal"); // the fake portal's options; "none": no portal
    QTest::addColumn<QString>("told");       // a part of the one message, or "" for none
    QTest::addColumn<QString>("asked");      // what the screen asks for, from the portal's log
    QTest::addColumn<bool>("fromX11");       // the pixels and the pointer come from X11
    QTest::addColumn<bool>("rests");         // the ticks may stop (screen sharing only)

    // GNOME and KDE Plasma: the pointer comes with the pictures.
    QTest::newRow("pointer as metadata")
        << QStringList() << QString() << "SelectSources cursor_mode=4 persist_mode=2 types=1"
        << false << true;
    // wlroots desktops (sway): pictures, but no word on the pointer.
    QTest::newRow("no pointer metadata")
        << QStringList{QStringLiteral("--cursor-modes"), QStringLiteral("3")}
        << "teilt Programmen nicht mit, wo der Mauszeiger steht"
        << "SelectSources cursor_mode=1 persist_mode=2 types=1" << false << false;
    QTest::newRow("the user refuses")
        << QStringList{QStringLiteral("--refuse")} << "wurde nicht erlaubt"
        << "SelectSources cursor_mode=4" << true << false;
    QTest::newRow("portal without screen sharing")
        << QStringList{QStringLiteral("--no-screencast")} << "keine Bildschirmfreigabe an"
        << QString() << true << false;
    QTest::newRow("no portal") << QStringList{QStringLiteral("none")}
                               << "keine Bildschirmfreigabe an" << QString() << true << false;
}

void TestPortalDesktops::everyDesktopIsToldWhatItGets() {
    QFETCH(QStringList, portal);
    QFETCH(QString, told);
    QFETCH(QString, asked);
    QFETCH(bool, fromX11);
    QFETCH(bool, rests);

    QProcess fake;
    if (portal != QStringList{QStringLiteral("none")})
        QVERIFY(startPortal(fake, portal));
    QString log;
    const auto readLog = [&] {
        if (fake.state() == QProcess::Running)
            log += QString::fromUtf8(fake.readAllStandardOutput());
    };

    QImage pixels(1280, 1024, QImage::Format_RGB32);
    pixels.fill(kX11Colour);
    auto x11 = std::make_shared<FakePlatform>(pixels);
    x11->cursor = kX11Pointer;
    x11->watches = true;
    auto screen = std::make_unique<PortalScreen>(x11);
    QStringList messages;
    screen->setNotice([&messages](const QString& text) { messages << text; });

    // Ticks, as the view makes them, until the portal has answered everything and a while after.
    // Every copy lands, also the ones of the ticks around a message.
    bool everyCopyLanded = true;
    QImage view(40, 16, QImage::Format_RGB32);
    const QRect rect(kX11Pointer - QPoint(20, 8), view.size());
    std::optional<QPoint> pointer;
    bool restsNow = false;
    QElapsedTimer clock;
    clock.start();
    qint64 settledAt = -1;
    while (clock.elapsed() < 10000) {
        QTest::qWait(150);
        readLog();
        pointer = screen->pointer();
        screen->changed(rect);
        const std::optional<platform::ScreenLayout> layout = screen->layout();
        QVERIFY(layout);
        view.fill(Qt::white);
        everyCopyLanded =
            screen->copy(view, QPoint(0, 0), rect, *layout, RasterOp::SRCCOPY) && everyCopyLanded;
        restsNow = screen->start(rect, pointer.value_or(QPoint()), [] {});
        screen->stop();
        const bool answered = told.isEmpty() ? log.contains(QLatin1String("OpenPipeWireRemote"))
                                             : !messages.isEmpty();
        if (answered && settledAt < 0)
            settledAt = clock.elapsed();
        if (settledAt >= 0 && clock.elapsed() - settledAt > 1500)
            break;
    }
    screen.reset();
    if (fake.state() == QProcess::Running) {
        fake.closeWriteChannel();
        if (!fake.waitForFinished(5000))
            fake.kill();
        log += QString::fromUtf8(fake.readAllStandardOutput());
    }

    QVERIFY(everyCopyLanded);
    if (told.isEmpty()) {
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
    } else {
        // Once, in the words the user reads, however many ticks follow.
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.front().contains(told), qPrintable(messages.front()));
    }
    if (!asked.isEmpty())
        QVERIFY2(log.contains(asked), qPrintable(log));
    QCOMPARE(view.pixel(5, 5) == kX11Colour, fromX11);
    if (fromX11 || !told.isEmpty())
        QCOMPARE(pointer, std::optional<QPoint>(kX11Pointer));
    if (!fromX11)
        QCOMPARE(restsNow, rests);
}

void TestPortalDesktops::ourWindowsStepDownWhileTheDialogWaits_data() {
    QTest::addColumn<std::optional<QString>>("token"); // the permission kept from a run before
    QTest::addColumn<bool>("asks");                    // a dialog is to be expected
    QTest::addColumn<bool>("answered");                // or else the session ends meanwhile

    QTest::newRow("first start: the dialog, answered") << std::optional<QString>() << true << true;
    QTest::newRow("first start: the dialog, given up") << std::optional<QString>() << true << false;
    QTest::newRow("kept permission: no dialog")
        << std::optional<QString>(QStringLiteral("kept")) << false << true;
}

// The program's windows kept above others step down exactly while Start waits for a dialog:
// told when the desktop asks and when it has its answer, or the session is given up.
void TestPortalDesktops::ourWindowsStepDownWhileTheDialogWaits() {
    QFETCH(std::optional<QString>, token);
    QFETCH(bool, asks);
    QFETCH(bool, answered);

    QProcess fake;
    QVERIFY(startPortal(fake, {QStringLiteral("--dialog")}));
    QSignalSpy told(&DesktopDialog::instance(), &DesktopDialog::waitingChanged);
    QString log;
    {
        PortalSession session;
        QSignalSpy started(&session, &PortalSession::started);
        session.start(token);
        QTRY_VERIFY_WITH_TIMEOUT((log += QString::fromUtf8(fake.readAllStandardOutput()))
                                     .contains(QLatin1String("Start restore_token=")),
                                 10000);
        QVERIFY2(log.contains(QStringLiteral("Start restore_token=%1")
                                  .arg(token ? QLatin1String("True") : QLatin1String("False"))),
                 qPrintable(log));
        QCOMPARE(DesktopDialog::instance().waiting(), asks);
        if (answered) {
            fake.write("share\n");
            QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000);
            ::close(started.front().front().toInt());
        } else {
            session.close();
        }
        QVERIFY(!DesktopDialog::instance().waiting());
    }
    QCOMPARE(told.size(), asks ? 2 : 0);
    fake.closeWriteChannel();
    if (!fake.waitForFinished(5000))
        fake.kill();
}

namespace {
QStringList* g_logged = nullptr;
QtMessageHandler g_previous = nullptr;

void keepWaylandLines(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (g_logged != nullptr && qstrcmp(context.category, "lupe.wayland") == 0)
        g_logged->append(text);
    g_previous(type, context, text);
}
} // namespace

// A named pipe where the permission is kept neither holds up the start (it is not waited on)
// nor stops sharing: it is told once in the log, and the desktop is asked without a permission.
void TestPortalDesktops::unusableTokenFileIsToldAndSharingGoesOn() {
    const QString dir = m_dir.filePath(QStringLiteral("state/lupe"));
    const QString path = dir + QStringLiteral("/screencast-token");
    QVERIFY(QDir().mkpath(dir));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QProcess fake;
    QVERIFY(startPortal(fake, {}));
    QStringList logged;
    g_logged = &logged;
    QLoggingCategory::setFilterRules(QStringLiteral("lupe.wayland.info=true"));
    g_previous = qInstallMessageHandler(keepWaylandLines);
    QString log;
    {
        PortalScreen screen(std::make_shared<FakePlatform>());
        QTRY_VERIFY_WITH_TIMEOUT((log += QString::fromUtf8(fake.readAllStandardOutput()))
                                     .contains(QLatin1String("OpenPipeWireRemote")),
                                 10000);
    }
    qInstallMessageHandler(g_previous);
    QLoggingCategory::setFilterRules(QString());
    g_logged = nullptr;
    fake.closeWriteChannel();
    if (!fake.waitForFinished(5000))
        fake.kill();
    QFile::remove(path);

    QVERIFY2(log.contains(QLatin1String("Start restore_token=False")), qPrintable(log));
    const QStringList aboutToken = logged.filter(QStringLiteral("token file"));
    QCOMPARE(aboutToken.size(), 1);
    QVERIFY2(aboutToken.front().contains(QLatin1String("named pipe")),
             qPrintable(aboutToken.front()));
}

QTEST_GUILESS_MAIN(TestPortalDesktops)
#include "test_portaldesktops.moc"
