/*
 * Maps ink names to the colours they are painted in; ColorItemDelegate looks each offered name up
 * here and leaves a combo entry unpainted when it finds no row.
 */
#include "EkInkColor.h"

#include "EkStartupTables.h"

EK_STARTUP_ROW(InkNameToColor) const std::map<std::string, QColor> InkNameToColor{
    {"Y", QColor(255, 255, 0)},    {"M", QColor(255, 0, 255)},
    {"C", QColor(0, 255, 255)},    {"K", QColor(0, 0, 0)},
    {"Lc", QColor(128, 255, 255)}, {"Lm", QColor(255, 128, 255)},
    {"Lk", QColor(85, 85, 85)},    {"LLk", QColor(170, 170, 170)},
    {"W", QColor(255, 255, 255)},  {"B", QColor(0, 0, 255)},
    {"G", QColor(0, 255, 0)},      {"R", QColor(255, 0, 0)},
    {"*", QColor(255, 255, 255)},
};
