#pragma once

// What the fuzz targets over Qt code share besides FuzzSupport.h: a quiet Qt
// log and the process's application object.

#include "fuzz/FuzzSupport.h"

#include <QByteArray>
#include <QtGlobal>

namespace fuzzsupport {

inline void quietHandler(QtMsgType, const QMessageLogContext&, const QString&) {}

// Drops Qt's log lines: the parsers log every refused input, and a run of
// the fuzzer would spend its time writing them.
inline void quietQtLog()
{
    qInstallMessageHandler(quietHandler);
}

// The process's Qt application (QCoreApplication or QApplication), made once
// and never destroyed: at exit it would outlive Qt's own globals. Widgets
// are drawn off screen.
template <class App>
void makeApplication(int* argc, char*** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static App* const app = new App(*argc, *argv);
    (void)app;
}

// The usual start of a target over Qt code: the application, a quiet log.
template <class App>
void startQt(int* argc, char*** argv)
{
    makeApplication<App>(argc, argv);
    quietQtLog();
}

} // namespace fuzzsupport
