#pragma once
// The display colours of the ink names, for the cells and lists that paint
// inks (EkInkTable.h holds the names and codes). Built during static
// initialisation and only read afterwards.
#include <QColor>
#include <map>
#include <string>

// Opaque colours; "V", "O", "N" and the codes from 24 up have none, while "*"
// (the letter of "N") has one.
extern const std::map<std::string, QColor> InkNameToColor;
