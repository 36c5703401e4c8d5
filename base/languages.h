#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// The languages Orvane speaks, and the one translation in force.
//
// English is the language of every source text; a translation replaces it
// through Qt's translators (Orvane's own texts, embedded under ":/i18n",
// and Qt's own from its translations folder). The language is chosen once
// at start-up, before any window or engine exists: texts already made are
// not translated again. apply() is called on the main thread; tr() may then
// be used from any thread.
class Languages
{
public:
    // Codes as stored in the "language" setting.
    static const QString English;           // "en"
    static const QString SimplifiedChinese; // "zh_CN"

    // The codes that can be chosen, in the order they are offered.
    static QStringList available();

    // The language a setting stands for on a system with the given locale:
    // a known code as it is; an empty or unknown one follows the system,
    // Simplified Chinese for a Chinese locale of the mainland script and
    // English for any other.
    static QString resolve(const QString &setting, const QLocale &system);

    // Puts the translators of `code` in force in this process, replacing
    // those of an earlier call; English needs none. False when Orvane's own
    // translation of `code` could not be loaded (the texts stay English).
    // Qt's own translation is loaded when it is installed; its absence only
    // leaves Qt's standard buttons and dialogs in English.
    static bool apply(const QString &code);

    // The code apply() last put in force ("en" before any call).
    static QString current();
};
