/*
 * Checks that a path still exists, hands it to the desktop, and on either failure shows a warning
 * with the native form of the path and returns false.
 */
#include "ui/desktopopener.h"

#include "ui/messagedialog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// Free functions have no class context, so it is named by hand.
QString tr(const char *text)
{
    return QCoreApplication::translate("DesktopOpener", text);
}

void tell(QWidget *parent, const QString &title, const QString &text)
{
    auto *box = new MessageDialog(MessageDialog::Kind::Warning, title, text, QDialogButtonBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The path is what the user goes on with: let it be copied.
    box->setTextSelectable(true);
    // open() returns at once, so the caller gets its false while the box is still up; that is why
    // the box lives on the heap and deletes itself on close.
    box->open();
}

} // namespace

namespace DesktopOpener {

bool openFolder(QWidget *parent, const QString &folder)
{
    const QString shown = QDir::toNativeSeparators(folder);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        tell(parent, tr("Open Folder"), tr("The folder does not exist any more:\n%1").arg(shown));
        return false;
    }
    // fromLocalFile() keeps a "#" in the path as part of the name instead of the start of a
    // fragment.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        return true;
    tell(parent, tr("Open Folder"), tr("No file manager was found to open the folder. It is:\n%1").arg(shown));
    return false;
}

bool openFile(QWidget *parent, const QString &file)
{
    const QString shown = QDir::toNativeSeparators(file);
    if (file.isEmpty() || !QFileInfo::exists(file)) {
        tell(parent, tr("Open"), tr("The file does not exist any more:\n%1").arg(shown));
        return false;
    }
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
        return true;
    tell(parent, tr("Open"), tr("No program was found to open this file. It is:\n%1").arg(shown));
    return false;
}

} // namespace DesktopOpener
