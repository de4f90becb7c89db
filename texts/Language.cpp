/*
 * Matches the user's languages against the translation files in the program's resources and
 * installs translators for the result. The codes cut from the file names feed the choice, and the
 * chosen code in turn names the file to load. The code is remembered only once that file has
 * loaded, so interfaceLanguage stays empty until then.
 */
#include "texts/Language.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace pf {

namespace {
const QString kTranslationsDir = QStringLiteral(":/i18n");
const QString kPrefix = QStringLiteral("pullfront_");
QString g_language;
} // namespace

QString chooseLanguage(const QStringList &userLanguages, const QStringList &translations)
{
    for (const QString &wanted : userLanguages) {
        const QLocale locale(wanted);
        // "C" and "POSIX" are the sources' language too.
        if (locale.language() == QLocale::English || locale.language() == QLocale::C)
            return {};
        // A translation for the territory wins over one for the language alone.
        QString general;
        for (const QString &code : translations) {
            const QLocale candidate(code);
            if (candidate.language() != locale.language())
                continue;
            // With "pt" and "pt_BR" on offer, a user's "pt_BR" notes "pt" and goes on to return
            // "pt_BR". With "pt_PT" alone nothing matches, and the user's next language is tried.
            if (!code.contains(QLatin1Char('_')))
                general = code;
            else if (candidate.territory() == locale.territory())
                return code;
        }
        if (!general.isEmpty())
            return general;
    }
    return {};
}

QStringList builtInTranslations()
{
    QStringList codes;
    const QStringList files =
        QDir(kTranslationsDir).entryList({kPrefix + QStringLiteral("*.qm")}, QDir::Files);
    // "pullfront_fi.qm" has 15 characters: less 10 for the prefix and 3 for ".qm", 2 remain, "fi".
    for (const QString &file : files)
        codes << file.mid(kPrefix.size(), file.size() - kPrefix.size() - 3);
    return codes;
}

QString installTranslations(QCoreApplication &app, const QStringList &userLanguages)
{
    const QString language = chooseLanguage(userLanguages, builtInTranslations());
    if (language.isEmpty())
        return {};
    auto *own = new QTranslator(&app);
    if (!own->load(kPrefix + language, kTranslationsDir)) {
        delete own;
        return {};
    }
    QCoreApplication::installTranslator(own);
    // Qt's dialogs (files, folders, message box buttons) from Qt's own translations, where the
    // system has them.
    auto *qt = new QTranslator(&app);
    // Failure here is not fatal: the program's own translation stays installed and the language
    // still counts as chosen.
    if (qt->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    g_language = language;
    return language;
}

QString interfaceLanguage()
{
    return g_language;
}

} // namespace pf
