/*
 * Sets the application's identity, then its style; where Fusion cannot be created, the style Qt
 * chose by itself stays.
 */
#include "ui/launcherapplication.h"

#include <QStyle>
#include <QStyleFactory>

LauncherApplication::LauncherApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Orvane"));
    setApplicationVersion(QStringLiteral("1.0.0"));
    setOrganizationName(QStringLiteral("Orvane"));
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Fusion")))
        setStyle(style);
}
