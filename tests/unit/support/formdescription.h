#pragma once

#include <QByteArray>
#include <QString>

namespace testsupport {

// The form description `name` as the program carries it in its resources.
QByteArray formDescription(const QString& name);

// The description without the control `control`: its element, everything it holds and its tab
// stop are gone; the rest is kept as it was.
QByteArray withoutControl(const QByteArray& ui, const QString& control);

} // namespace testsupport
