#pragma once

// pulseshape is built with hidden symbols; this marks its exported classes
// and free functions.
#define PULSESHAPE_EXPORT __attribute__((visibility("default")))

#include <QList>
#include <QMap>
#include <QPair>

// One node of a waveform: (x, y). x is kept in hundredths on disk (0 to
// 655.35), y as a whole number from 0 to 255.
using WaveNode = QPair<double, double>;
using WaveNodeList = QList<WaveNode>;
// Node groups of a channel by dot size key (0 none, 1 small, 2 medium, 3 large).
using WaveDataMap = QMap<int, WaveNodeList>;
