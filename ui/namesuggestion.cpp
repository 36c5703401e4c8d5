/*
 * Compares each new address and the name field with what the previous call remembered, and answers
 * with the file name and, where allowed, a new suggestion. Calls must follow the order of the
 * edits, since each one replaces that memory.
 */
#include "ui/namesuggestion.h"

#include "base/textutils.h"

#include <QFileInfo>

NameSuggestion::Update NameSuggestion::urlChanged(const QString &url, const QString &currentName)
{
    const bool composing = !lastUrl.isEmpty()
        && (url.startsWith(lastUrl) || (lastUrl.startsWith(url) && lastUrl.size() - url.size() == 1));
    lastUrl = url;
    const bool suggestionShown = !suggestedName.isEmpty() && currentName == suggestedName;
    const bool follow = suggestionShown && composing;
    if (!follow)
        suggestedName.clear();

    Update update;
    const QString name = fileNameFromUrl(url);
    if (name.isEmpty() || name == QLatin1String("unknown_file")) {
        // The address being typed names no file (yet): withdraw what was
        // suggested from its earlier form.
        if (follow) {
            suggestedName.clear();
            update.setName = true;
        }
        return update;
    }
    update.fileName = name;
    if (currentName.isEmpty() || follow) {
        // Only the last suffix goes: a file name "game.part1.zip" suggests "game.part1".
        suggestedName = QFileInfo(name).completeBaseName();
        update.setName = true;
        update.name = suggestedName;
    }
    return update;
}
