#pragma once

// panelhost is built with hidden visibility; these classes, globals and
// functions are what the main program and the plug-ins use of it. Interface
// classes keep default visibility so that their meta objects are one object
// across the program, the host and every plug-in.
#include <QtGlobal>

#if defined(PANELHOST_LIBRARY)
#define PANELHOST_EXPORT Q_DECL_EXPORT
#else
#define PANELHOST_EXPORT Q_DECL_IMPORT
#endif
