// Extracts one archive with ZipExtractor, for bench/extract.sh to time
// against other extractors in the same run.
#include "install/zipextractor.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: orvane-extract-bench ARCHIVE DEST\n";
        return 2;
    }
    ZipExtractor extractor;
    QString error;
    if (!extractor.extract(args.at(1), args.at(2), &error)) {
        QTextStream(stderr) << error << '\n';
        return 1;
    }
    return 0;
}
