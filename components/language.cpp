#include "language.h"

#include <QCoreApplication>
#include <QTranslator>

QTranslator* installTranslation(QCoreApplication& app, const QLocale& locale) {
    // The user's languages in the order of preference: the first that is German or has a
    // translation built into the program (from i18n/lupe_*.ts) is spoken. German has none, being
    // the language of the source texts; so has the C locale, and any language the program does
    // not know.
    for (QString language : locale.uiLanguages()) {
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        if (language == QLatin1String("de") || language.startsWith(QLatin1String("de_")))
            return nullptr;
        auto* translator = new QTranslator(&app);
        if (translator->load(QStringLiteral("lupe_") + language, QStringLiteral(":/i18n"),
                             QStringLiteral("_"))) {
            QCoreApplication::installTranslator(translator);
            return translator;
        }
        delete translator;
    }
    return nullptr;
}
