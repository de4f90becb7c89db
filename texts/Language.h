#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class QCoreApplication;

namespace pf {

// The language of the interface: the first of the user's languages that the program has a
// translation for. English, the language of the sources, ends the search, so that a user who
// lists English before Finnish reads English. Returns the translation's code ("fi"), or an
// empty text for English.
QString chooseLanguage(const QStringList &userLanguages, const QStringList &translations);

// The codes of the translations built into the program.
QStringList builtInTranslations();

// Chooses the language from the locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, as QLocale reads
// them) and installs the program's translation and Qt's own for its dialogs. Returns the code
// of the language installed, empty for English. Call once, before the first window is made.
QString installTranslations(QCoreApplication &app,
                            const QStringList &userLanguages = QLocale::system().uiLanguages());

// The language installTranslations chose; empty for English.
QString interfaceLanguage();

} // namespace pf
