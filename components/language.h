#pragma once

#include <QLocale>

class QCoreApplication;

// The program speaks German, its own language, unless the user's languages (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG) ask for one it carries a translation for: then it speaks that one. Installs
// the translation in `app` (which owns it) and returns it, or nullptr for German.
class QTranslator;
QTranslator* installTranslation(QCoreApplication& app, const QLocale& locale = QLocale::system());
