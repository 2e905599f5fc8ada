/*
 * Runs a test object against both windows over a patterned fake screen, and finds where on that
 * screen the main window's picture came from.
 */
#include "formsapp.h"

#include "forms/jlupe.h"
#include "forms/lupe.h"
#include "support/forms.h"
#include "support/pixels.h"

#include <QTest>

#include <cstdio>

namespace testsupport {

int runWithForms(QObject& test, int argc, char** argv) {
    platform::FakePlatform::install(patternScreen(QSize(640, 480)));
    // Outlives the block below, whose end destroys the forms before their global pointers are
    // checked.
    int rc = 0;
    {
        const Forms forms(argv[0]);
        DLG_LUPE->show();
        rc = QTest::qExec(&test, argc, argv);
    }
    // The windows went with the application object, and so did the pointers to them.
    if (DLG_LUPE != nullptr || DLG_JLUPE != nullptr) {
        std::fprintf(stderr, "FAIL: DLG_LUPE or DLG_JLUPE still set after the application\n");
        // A pointer left set fails the run even when the tests passed.
        return 1;
    }
    return rc;
}

platform::FakePlatform& fake() {
    return platform::FakePlatform::installed();
}

QPoint viewOrigin() {
    const QImage& pic = DLG_LUPE->IMG->Picture().Image();
    const QImage& screen = fake().screen;
    const QImage want = pic.convertToFormat(screen.format());
    // Only whole positions are tried, row by row, and the first match wins: a 200 x 80 picture on
    // 640 x 480 gives x up to 440 and y up to 400, so a view reaching past the edge is not found.
    for (int y = 0; y + pic.height() <= screen.height(); ++y)
        for (int x = 0; x + pic.width() <= screen.width(); ++x)
            if (screen.copy(x, y, pic.width(), pic.height()) == want)
                return {x, y};
    return {-1, -1};
}

} // namespace testsupport
