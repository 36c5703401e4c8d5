#include "install/archiveformat.h"

#include <QFileInfo>
#include <QStringList>

namespace ArchiveFormat {

Kind fromFileName(const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName().toLower();
    struct Suffix
    {
        const char *text;
        Kind kind;
    };
    // Longest first where one ends another (".tar.gz" before ".gz").
    static const Suffix suffixes[] = {
        {".tar.gz", Kind::Tar},  {".tar.bz2", Kind::Tar}, {".tar.xz", Kind::Tar}, {".tar.zst", Kind::Tar},
        {".tar.lz4", Kind::Tar}, {".tar.lzma", Kind::Tar}, {".tar.z", Kind::Tar}, {".tar", Kind::Tar},
        {".tgz", Kind::Tar},     {".tbz2", Kind::Tar},    {".tbz", Kind::Tar},    {".txz", Kind::Tar},
        {".tzst", Kind::Tar},    {".tlz", Kind::Tar},     {".gz", Kind::Tar},     {".bz2", Kind::Tar},
        {".xz", Kind::Tar},      {".zst", Kind::Tar},     {".lz4", Kind::Tar},    {".zip", Kind::Zip},
        {".7z", Kind::SevenZip}, {".rar", Kind::Rar},     {".iso", Kind::Iso},
    };
    for (const Suffix &suffix : suffixes) {
        const QLatin1String text(suffix.text);
        if (name.size() > text.size() && name.endsWith(text))
            return suffix.kind;
    }
    return Kind::Unknown;
}

} // namespace ArchiveFormat
