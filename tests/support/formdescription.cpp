/*
 * Loads a form's XML from the Qt resources and copies it token by token, leaving out one named
 * widget.
 */
#include "formdescription.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace testsupport {

QByteArray formDescription(const QString& name) {
    QFile f(QStringLiteral(":/forms/%1.ui").arg(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QByteArray withoutControl(const QByteArray& ui, const QString& control) {
    QByteArray out;
    QXmlStreamReader in(ui);
    QXmlStreamWriter w(&out);
    while (!in.atEnd()) {
        in.readNext();
        if (in.isStartElement() && in.name() == QLatin1String("widget") &&
            in.attributes().value(QLatin1String("name")) == control) {
            in.skipCurrentElement();
            continue;
        }
        // readElementText also consumes the closing tag, so a tab stop that is kept has to be
        // written anew as a whole.
        if (in.isStartElement() && in.name() == QLatin1String("tabstop")) {
            const QString stop = in.readElementText();
            if (stop != control)
                w.writeTextElement(QStringLiteral("tabstop"), stop);
            continue;
        }
        w.writeCurrentToken(in);
    }
    // Malformed XML yields an empty array, not the part copied so far.
    return in.hasError() ? QByteArray() : out;
}

} // namespace testsupport
