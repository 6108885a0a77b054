#pragma once

// Print modes for a lab machine of several boards. A print mode names the
// boards it drives ("boardCount"), how many heads each board carries
// ("boardHeads") and which of the mode's heads those are ("boardHeadOrder");
// everything else in it is per head or per colour and stays as it is. The
// shipped modes are for one board; the lab's simulated machine of N boards
// prints with the same modes once their heads are shared out over N boards.

#include <QJsonObject>
#include <QString>

namespace labmodes {

enum class Outcome {
    Unchanged, // already a mode of N boards
    Changed,   // made into a mode of N boards
    TooFewHeads, // fewer heads than boards: every board needs one
    NotAMode,    // no head layout to share out
};

// Shares the mode's heads out over `boards` boards in their order, the first
// boards taking one head more when they do not share out evenly.
Outcome shareHeads(QJsonObject& mode, int boards);

struct FolderResult {
    int changed = 0;
    int unchanged = 0;
    QStringList kept; // files left as they were, with the reason
    QStringList failed; // files that could not be read or written
};

// Does shareHeads for every JSON file below `printModeFolder` and writes back
// the files it changed (whole, through a temporary file).
FolderResult shareHeadsInFolder(const QString& printModeFolder, int boards);

} // namespace labmodes
