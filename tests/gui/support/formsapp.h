#pragma once

#include "platform/fake/fakeplatform.h"

#include <QPoint>

class QObject;

namespace testsupport {

// Runs the QtTest object `test` against both windows, made as the program makes them: the fake
// platform installed, the application object, DLG_LUPE, then DLG_JLUPE, and the main window
// shown as the message loop would show it.
int runWithForms(QObject& test, int argc, char** argv);

// The fake platform of the run.
platform::FakePlatform& fake();

// The corner of the screen rectangle the main window's view shows: where its picture is found
// on the fake screen ((-1, -1) where it is nowhere).
QPoint viewOrigin();

} // namespace testsupport
