#pragma once

#include "platform/fake/fakeplatform.h"

class QObject;

namespace testsupport {

// Runs the QtTest object `test` against both windows, made as the program makes them: the fake
// platform installed, the application object, DLG_LUPE, then DLG_JLUPE, and the main window
// shown as the message loop would show it.
int runWithForms(QObject& test, int argc, char** argv);

// The fake platform of the run.
platform::FakePlatform& fake();

} // namespace testsupport
