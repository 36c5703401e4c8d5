#pragma once

#include <QString>

// The add-download dialog's rule for its file line and the game name it
// suggests, fed with every change of the address field. Plain value type,
// GUI thread only (no Qt objects).
//
// Typed key by key, an address passes through every prefix of its file name;
// a suggestion taken from "https://host/s" must not stick as "s". So while
// the user extends the address, or takes back one character, a name this
// rule suggested keeps following it. Any other change (a paste over it, a
// cleared field) leaves the name as it stands, and a name the user typed is
// never replaced.
class NameSuggestion
{
public:
    struct Update
    {
        // The file name the address names; empty when it names none.
        QString fileName;
        // Whether the name field takes `name` (which may be empty: the
        // suggestion is withdrawn).
        bool setName = false;
        QString name;
    };

    // `url` is the field's new text; `currentName` what the name field holds now.
    Update urlChanged(const QString &url, const QString &currentName);

private:
    // The address as of the last change, and the name suggested from it.
    QString lastUrl;
    QString suggestedName;
};
