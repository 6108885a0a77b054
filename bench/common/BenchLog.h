#pragma once
// The log of the code a benchmark drives stays off its figures: debug, info
// and warning lines are dropped (the console's logger writes them to its log
// file, not among what the operator reads); critical and fatal lines, which
// tell of a failure, go to stderr.
#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace bench {

inline bool isFailureLine(QtMsgType type)
{
    return type == QtCriticalMsg || type == QtFatalMsg;
}

inline void keepLogOffFigures(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (isFailureLine(type))
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

} // namespace bench
