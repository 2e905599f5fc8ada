#pragma once

#include <QLocale>

class QCoreApplication;
class QTranslator;

// The program speaks German, its own language, unless the user's languages (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG) ask for one it carries a translation for: then it speaks that one. Qt's own
// texts (the file dialog, the buttons of a message, Qt's error texts) follow it, from Qt's
// translations where they are installed, and so does the default QLocale (the file types and
// dates Qt lists) where the locale speaks another language.
struct Translation {
    QTranslator* own = nullptr; // the program's, nullptr for German
    QTranslator* qt = nullptr;  // Qt's for the same language, nullptr where none is installed
};

// Installs the translations in `app` (which owns them) and returns them.
Translation installTranslation(QCoreApplication& app, const QLocale& locale = QLocale::system());
