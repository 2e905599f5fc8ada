#include "formsapp.h"

#include "components/application.h"
#include "forms/jlupe.h"
#include "forms/lupe.h"
#include "support/pixels.h"

#include <QTest>

#include <cstdio>

namespace testsupport {

int runWithForms(QObject& test, int argc, char** argv) {
    platform::FakePlatform::install(patternScreen(QSize(640, 480)));
    int rc = 0;
    {
        TApplication app(argv[0]);
        Application->CreateForm(DLG_LUPE);
        Application->CreateForm(DLG_JLUPE);
        DLG_LUPE->show();
        rc = QTest::qExec(&test, argc, argv);
    }
    // The windows went with the application object, and so did the pointers to them.
    if (DLG_LUPE != nullptr || DLG_JLUPE != nullptr) {
        std::fprintf(stderr, "FAIL: DLG_LUPE or DLG_JLUPE still set after the application\n");
        return 1;
    }
    return rc;
}

platform::FakePlatform& fake() {
    return platform::FakePlatform::installed();
}

} // namespace testsupport
