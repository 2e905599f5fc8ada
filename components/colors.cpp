/*
 * Looks a name up in a fixed table first and only then tries it as a hexadecimal colour. The
 * comparison is case-sensitive, and a name that passes neither step ends in the exception.
 */
#include "colors.h"

#include "exception.h"

QColor colorFromName(const QString& name, const QPalette& palette) {
    struct Named {
        const char* name;
        QColor fixed;
        // NoRole means that the fixed colour counts; with any other role the palette passed in is
        // asked at each call.
        QPalette::ColorRole role;
    };
    static const Named table[] = {
        {"clBlack", QColor(0, 0, 0), QPalette::NoRole},
        {"clWhite", QColor(255, 255, 255), QPalette::NoRole},
        {"clGray", QColor(128, 128, 128), QPalette::NoRole},
        {"clSilver", QColor(192, 192, 192), QPalette::NoRole},
        {"clRed", QColor(255, 0, 0), QPalette::NoRole},
        {"clBlue", QColor(0, 0, 255), QPalette::NoRole},
        {"clBtnFace", QColor(), QPalette::Button},
        {"clBtnShadow", QColor(), QPalette::Dark},
        {"clBtnHighlight", QColor(), QPalette::Light},
        {"clWindow", QColor(), QPalette::Base},
        {"clWindowText", QColor(), QPalette::WindowText},
    };
    for (const Named& n : table)
        if (name == QLatin1String(n.name))
            return n.role == QPalette::NoRole ? n.fixed : palette.color(n.role);
    if (name.startsWith(QLatin1Char('#'))) {
        // A malformed value such as "#12" gives an invalid colour and falls through to the throw.
        const QColor c = QColor::fromString(name);
        if (c.isValid())
            return c;
    }
    throw Exception("Unbekannte Farbe \"" + name.toStdString() + "\"");
}
