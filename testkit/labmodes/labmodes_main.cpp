// labmodes: makes the print modes of a program folder into modes for a
// machine of N boards, for the lab of simulated boards (scripts/lab.sh).
//
//   labmodes --boards N PRINTMODE-FOLDER
//
// Prints what it changed. Exit status: 0 done, 1 a file could not be read or
// written, 2 a usage error.

#include "LabModes.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    bool ok = false;
    const int boards = args.size() == 3 && args[0] == "--boards" ? args[1].toInt(&ok) : 0;
    if (!ok || boards < 1 || boards > 16 || !QFileInfo(args[2]).isDir()) {
        std::fprintf(stderr, "usage: labmodes --boards N PRINTMODE-FOLDER   (N from 1 to 16)\n");
        return 2;
    }
    const labmodes::FolderResult r = labmodes::shareHeadsInFolder(args[2], boards);
    std::printf("labmodes: %d print mode(s) made for %d board(s), %d already were\n", r.changed, boards,
                r.unchanged);
    for (const QString& kept : r.kept)
        std::printf("labmodes: kept %s\n", qPrintable(kept));
    for (const QString& failed : r.failed)
        std::fprintf(stderr, "labmodes: %s\n", qPrintable(failed));
    return r.failed.isEmpty() ? 0 : 1;
}
