/*
 * Chooses the interface language and installs the translators for it. A saved setting and the
 * system locale are resolved to a supported code, and applying that code replaces the program's
 * own translator and Qt's. Both translators and the active code sit in one function-local state
 * object, which keeps the translators alive while the application uses them. English is the
 * built-in text and the fallback, so it needs no translator.
 */
#include "base/languages.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <QtDebug>

#include <memory>

const QString Languages::English = QStringLiteral("en");
const QString Languages::SimplifiedChinese = QStringLiteral("zh_CN");

namespace {

struct Installed {
    QString code = Languages::English;
    std::unique_ptr<QTranslator> own;
    std::unique_ptr<QTranslator> qt;
};

Installed &installed()
{
    static Installed state;
    return state;
}

void remove(std::unique_ptr<QTranslator> &translator)
{
    if (translator) {
        // Uninstalled before it is freed, so the application does not keep a pointer to a deleted
        // translator. The reset to null makes a second call harmless.
        QCoreApplication::removeTranslator(translator.get());
        translator.reset();
    }
}

// Qt's own texts: from Qt's translations folder (Debian's
// qt6-translations-l10n), or from a "translations" folder beside the
// program, where a Windows folder or a relocated install keeps them.
std::unique_ptr<QTranslator> loadQtTranslation(const QString &code)
{
    auto translator = std::make_unique<QTranslator>();
    const QString name = QStringLiteral("qtbase_") + code;
    const QStringList folders = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                 QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
    for (const QString &folder : folders) {
        if (translator->load(name, folder))
            return translator;
    }
    qWarning() << "Qt's own translation" << name << "was not found; Qt's standard texts stay English";
    return nullptr;
}

} // namespace

QStringList Languages::available()
{
    return {English, SimplifiedChinese};
}

// An empty or unsupported setting falls through to the system's language: with "" or "de", a zh_CN
// system gives "zh_CN" and a French one gives "en".
QString Languages::resolve(const QString &setting, const QLocale &system)
{
    if (available().contains(setting))
        return setting;
    // zh_TW and zh_HK read Traditional Chinese, which this translation is not.
    if (system.language() == QLocale::Chinese && system.script() != QLocale::TraditionalChineseScript
        && system.territory() != QLocale::Taiwan && system.territory() != QLocale::HongKong
        && system.territory() != QLocale::Macau)
        return SimplifiedChinese;
    return English;
}

bool Languages::apply(const QString &code)
{
    Installed &state = installed();
    remove(state.own);
    remove(state.qt);
    // Recorded before anything can fail, so that every early return leaves the code matching the
    // translators in place, which are none.
    state.code = English;
    // An unsupported code also switches to English but returns false; asking for English itself is
    // a success.
    if (code == English || !available().contains(code))
        return code == English;

    auto own = std::make_unique<QTranslator>();
    if (!own->load(QStringLiteral(":/i18n/orvane_") + code + QStringLiteral(".qm"))) {
        qWarning() << "Orvane's translation" << code << "could not be loaded; the texts stay English";
        return false;
    }
    QCoreApplication::installTranslator(own.get());
    // Moving the pointer does not move the translator, so the address just installed stays valid.
    state.own = std::move(own);
    state.qt = loadQtTranslation(code);
    // Qt's texts are optional: without them the language still applies and the call returns true.
    if (state.qt)
        QCoreApplication::installTranslator(state.qt.get());
    state.code = code;
    return true;
}

QString Languages::current()
{
    return installed().code;
}
