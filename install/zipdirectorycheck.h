#pragma once

#include <QString>

class QIODevice;

// A ZIP names and sizes each entry twice: in the central directory at its end
// and in the local header in front of the entry's data. Tools disagree about
// which of the two counts, so an archive whose two copies differ shows one
// game to one tool and another to the next; such an archive is refused rather
// than extracted. libarchive reads both but tells neither apart, which is why
// the two copies are compared here, straight from the file's bytes.
//
// Plain function, any thread; reads `file` (seekable, open for reading) and
// leaves its position unspecified.
namespace ZipDirectoryCheck {

// True when every local header agrees with its directory record, or when the
// file has no central directory this check can find (the reader then says
// what is wrong with it); otherwise false, and `error` names the entry.
bool headersAgree(QIODevice &file, QString *error = nullptr);

} // namespace ZipDirectoryCheck
