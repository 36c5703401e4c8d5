#pragma once

#include <QString>
#include <QStringList>

// Whether the texts a window shows are all in the language it speaks.
//
// English: no Chinese, Japanese or Korean character at all. Simplified
// Chinese: no English word left untranslated; what stays in Latin letters
// in any language passes (the given names, numbers, units, digests, file
// names, paths and addresses, and protocol and format names).
// Plain functions, any thread.
namespace ScriptCheck {

// The texts of `texts` a reader of `language` ("en" or "zh_CN") would find
// in the other script, each once, in their order. `names` (games, files of
// the sample data) are taken out of a text before it is judged.
QStringList foreignTexts(const QStringList &texts, const QString &language, const QStringList &names = {});

} // namespace ScriptCheck
