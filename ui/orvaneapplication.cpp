/*
 * Gives the application its identity, style and language in one constructor.
 */
#include "ui/orvaneapplication.h"

#include "base/config.h"
#include "base/languages.h"

#include <QLocale>
#include <QStyle>
#include <QStyleFactory>

OrvaneApplication::OrvaneApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // Set before Config is asked for the language, since these names decide where its settings
    // live.
    setApplicationName(QStringLiteral("Orvane"));
    setApplicationVersion(QStringLiteral("1.0.0"));
    setOrganizationName(QStringLiteral("Orvane"));
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Fusion")))
        setStyle(style);
    // Before any widget: a text is translated when it is made.
    Languages::apply(Languages::resolve(Config::instance()->language(), QLocale::system()));
}
