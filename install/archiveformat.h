#pragma once

#include <QString>

// Which archive reader a file's name asks for. The install manager's choice
// between extracting and running a setup program, and the extractor's choice
// of reader, both come from here, so a name that reads as an archive is one
// the extractor opens, and a file is only ever read in the format its name
// claims: "game.zip" is opened as ZIP and nothing else, whatever its bytes
// look like to other readers. Pure functions, any thread.
namespace ArchiveFormat {

enum class Kind {
    Unknown, // no archive suffix: any reader may try
    Zip,
    SevenZip,
    Rar,
    Tar, // plain or with any compression filter
    Iso,
};

// From the name's suffixes, without regard to case ("GAME.TAR.ZST" is Tar).
Kind fromFileName(const QString &fileName);

inline bool isArchiveName(const QString &fileName)
{
    return fromFileName(fileName) != Kind::Unknown;
}

} // namespace ArchiveFormat
