#pragma once

#include <QByteArray>
#include <QString>

namespace testsupport {

// The form description `name` as its .ui file in forms/ has it (lupe_formloader carries them).
QByteArray formDescription(const QString& name);

// The description without the control `control`: its element, everything it holds and its tab
// stop are gone; the rest is kept as it was.
QByteArray withoutControl(const QByteArray& ui, const QString& control);

} // namespace testsupport
