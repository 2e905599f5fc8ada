#include "language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// The program's language is also the one Qt's own lists speak in (the file dialog's types and
// dates): the locale's where it speaks it, else the language alone.
void speakIn(const QLocale& locale, const QString& language) {
    const QLocale wanted(language);
    if (locale.language() != wanted.language())
        QLocale::setDefault(wanted);
}

// Qt's own translation of `language` ("de", "en_GB", ...), or nullptr where none is installed.
QTranslator* installQt(QCoreApplication& app, const QString& language) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_") + language,
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath), QStringLiteral("_"))) {
        QCoreApplication::installTranslator(translator);
        return translator;
    }
    delete translator;
    return nullptr;
}

} // namespace

Translation installTranslation(QCoreApplication& app, const QLocale& locale) {
    // The user's languages in the order of preference: the first that is German or has a
    // translation built into the program (from i18n/lupe_*.ts) is spoken. German has none, being
    // the language of the source texts; so has the C locale, and any language the program does
    // not know.
    for (QString language : locale.uiLanguages()) {
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        if (language == QLatin1String("de") || language.startsWith(QLatin1String("de_")))
            break;
        auto* translator = new QTranslator(&app);
        if (translator->load(QStringLiteral("lupe_") + language, QStringLiteral(":/i18n"),
                             QStringLiteral("_"))) {
            QCoreApplication::installTranslator(translator);
            speakIn(locale, language);
            return {translator, installQt(app, language)};
        }
        delete translator;
    }
    speakIn(locale, QStringLiteral("de"));
    return {nullptr, installQt(app, QStringLiteral("de"))};
}
