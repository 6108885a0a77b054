// Seams for the logger's tests. The program never calls these: it logs with
// the wall clock into the application folder's "Log".
#pragma once

#include <QDateTime>
#include <QString>

namespace loggertest {

// Folder that stands in for the application folder when OutDir is built;
// an empty text restores the real one.
void setAppFolder(const QString& folder);

// Clock for line times and page names; null restores the local wall clock.
void setClock(QDateTime (*clock)());

} // namespace loggertest
