// The program's entry point with a form description that lacks a control: the failure is shown
// through the standard exception display and the program returns 0.
//
// Usage: test_entry [form control], by default "lupe INV".

#include "app/entry.h"
#include "components/form.h"
#include "forms/jlupe.h"
#include "forms/lupe.h"
#include "support/formdescription.h"
#include "support/messageboxwatcher.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

testsupport::MessageBoxWatcher* g_watcher = nullptr;
testsupport::MessageBoxWatcher::Seen g_seen{};
int g_boxes = 0;

// Started with the application object: notes each message box the program opens and accepts
// it; gives up when none has come after ten seconds.
void watchForDisplay() {
    g_watcher = new testsupport::MessageBoxWatcher(QCoreApplication::instance());
    auto* deadline = new QTimer(QCoreApplication::instance());
    QObject::connect(deadline, &QTimer::timeout, [] {
        std::fprintf(stderr, "FAIL: no exception display within ten seconds\n");
        std::_Exit(1);
    });
    deadline->start(10000);
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] {
        if (g_watcher != nullptr && !g_watcher->seen.isEmpty())
            g_seen = g_watcher->seen.first();
        g_boxes = g_watcher != nullptr ? static_cast<int>(g_watcher->seen.size()) : 0;
    });
}
Q_COREAPP_STARTUP_FUNCTION(watchForDisplay)

int failures = 0;

void check(bool ok, const char* what) {
    std::fprintf(stderr, "%s: %s\n", ok ? "PASS" : "FAIL", what);
    if (!ok)
        ++failures;
}

} // namespace

int main(int argc, char** argv) {
    const QString form = QString::fromLocal8Bit(argc > 2 ? argv[1] : "lupe");
    const QString control = QString::fromLocal8Bit(argc > 2 ? argv[2] : "INV");

    const QByteArray broken =
        testsupport::withoutControl(testsupport::formDescription(form), control);
    check(!broken.isEmpty(), "the description without the control");
    TForm::overrideDescription(form, broken);

    const int rc = lupeMain(argv[0]);

    std::fprintf(stderr, "display: \"%s\", caption \"%s\", icon %d\n", qPrintable(g_seen.text),
                 qPrintable(g_seen.title), static_cast<int>(g_seen.icon));
    check(rc == 0, "returns 0");
    check(g_boxes == 1, "one display");
    check(g_seen.text.contains(QLatin1Char('"') + control + QLatin1Char('"')),
          "the message names the control");
    check(g_seen.text.endsWith(QLatin1Char('.')), "the message ends with a full stop");
    check(g_seen.title == QLatin1String("test_entry"), "the caption is the application title");
    check(g_seen.icon == QMessageBox::Critical, "the error icon");
    check(DLG_LUPE == nullptr && DLG_JLUPE == nullptr, "no window pointer outlives its window");
    return failures == 0 ? 0 : 1;
}
