#include "formsapp.h"

#include "components/application.h"
#include "forms/jlupe.h"
#include "forms/lupe.h"
#include "support/pixels.h"

#include <QTest>

namespace testsupport {

int runWithForms(QObject& test, int argc, char** argv) {
    platform::install(std::make_unique<platform::FakePlatform>(patternScreen(QSize(640, 480))));
    TApplication app(argv[0]);
    Application->Initialize();
    Application->CreateForm(DLG_LUPE);
    Application->CreateForm(DLG_JLUPE);
    DLG_LUPE->show();
    return QTest::qExec(&test, argc, argv);
}

platform::FakePlatform& fake() {
    return dynamic_cast<platform::FakePlatform&>(platform::current());
}

} // namespace testsupport
