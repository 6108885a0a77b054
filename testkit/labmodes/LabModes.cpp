/*
 * Rewrites print mode JSON so that one mode's heads are spread over a given number of boards.
 * shareHeads works on one object in memory and reports an outcome. shareHeadsInFolder feeds it
 * each JSON file below a folder, sorts the outcomes into counts and reasons, and writes back just
 * the objects that came out changed. One file's failure is recorded and the walk goes on.
 */
#include "LabModes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace labmodes {

Outcome shareHeads(QJsonObject& mode, int boards)
{
    if (boards < 1 || !mode.value("boardHeadOrder").isArray() || !mode.value("boardHeads").isArray())
        return Outcome::NotAMode;
    // The mode's heads in the order its boards take them.
    QJsonArray heads;
    for (const QJsonValue row : mode.value("boardHeadOrder").toArray()) {
        if (!row.isArray())
            return Outcome::NotAMode;
        for (const QJsonValue head : row.toArray())
            heads.append(head);
    }
    if (heads.isEmpty())
        return Outcome::NotAMode;
    // Each early return comes before the first write to mode, so a refused mode is left exactly as
    // it was.
    if (heads.size() < boards)
        return Outcome::TooFewHeads;

    QJsonArray counts;
    QJsonArray order;
    // Seven heads on three boards give share 2 and extra 1, so the boards take 3, 2 and 2 heads.
    // The counts add up to heads.size(), which keeps next within the array.
    const int share = heads.size() / boards;
    const int extra = heads.size() % boards;
    int next = 0;
    for (int b = 0; b < boards; ++b) {
        const int count = share + (b < extra ? 1 : 0);
        QJsonArray row;
        for (int i = 0; i < count; ++i)
            row.append(heads.at(next++));
        counts.append(count);
        order.append(row);
    }
    if (mode.value("boardCount").toInt(-1) == boards && mode.value("boardHeads").toArray() == counts
        && mode.value("boardHeadOrder").toArray() == order)
        return Outcome::Unchanged;
    mode["boardCount"] = boards;
    mode["boardHeads"] = counts;
    mode["boardHeadOrder"] = order;
    return Outcome::Changed;
}

FolderResult shareHeadsInFolder(const QString& printModeFolder, int boards)
{
    FolderResult result;
    const QDir root(printModeFolder);
    QDirIterator it(printModeFolder, {"*.json"}, QDir::Files, QDirIterator::Subdirectories);
    QStringList files;
    // The list is complete before any file is saved, so the temporary files of QSaveFile never
    // appear under a running iterator. Sorting makes the reports come in a stable order.
    while (it.hasNext())
        files << it.next();
    files.sort();
    for (const QString& path : files) {
        const QString name = root.relativeFilePath(path);
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            result.failed << name + ": " + in.errorString();
            continue;
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &error);
        in.close();
        if (!doc.isObject()) {
            result.failed << name + ": " + error.errorString();
            continue;
        }
        QJsonObject mode = doc.object();
        switch (shareHeads(mode, boards)) {
        case Outcome::Unchanged:
            ++result.unchanged;
            continue;
        case Outcome::TooFewHeads:
            result.kept << name + QString(": its heads are fewer than %1 boards").arg(boards);
            continue;
        case Outcome::NotAMode:
            result.kept << name + ": no head layout";
            continue;
        case Outcome::Changed:
            break;
        }
        // The old file stays in place until commit succeeds, so a failed write loses nothing.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(mode).toJson(QJsonDocument::Compact)) < 0
            || !out.commit()) {
            result.failed << name + ": " + out.errorString();
            continue;
        }
        ++result.changed;
    }
    return result;
}

} // namespace labmodes
