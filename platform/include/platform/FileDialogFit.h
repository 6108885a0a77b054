#pragma once

// Qt's file dialog gives its date column the width of "10/29/81 02:02PM",
// its size column a width that cuts "421.50 KiB", and its window the width
// its name column asks: dates as the console writes them in its languages
// ("2024/12/28 下午10:58"), sizes, and a translated header, were cut. One
// fitting serves every file dialog of the console and of its plug-ins.
//
// Part of the Qt form of this layer only.

class QFileDialog;

namespace plat {

// Every column of the dialog's detail list takes its header whole, the
// date column the widest date and the size column the widest size of the
// list's locale and of the system's (the file model writes the system's:
// room for either); while the list shows, the window grows until the
// columns fit beside a scroll bar, and on a screen too narrow for that the
// names give up the rest. For a dialog that shows: its layout has placed
// the list. A native dialog lays itself out and is left alone.
void fitFileDialogColumns(QFileDialog& dialog);

// Fits this dialog so once it first shows. The watch is the dialog's own
// child and goes with it: for code that may be unloaded while the
// application runs (a plug-in).
void fitFileDialogWhenShown(QFileDialog& dialog);

// From now on every file dialog of this application is fitted so once it
// first shows, the ones the static QFileDialog functions make too. The
// watch runs the caller's copy of this layer for the rest of the
// application's life: for the program, never for a library that may be
// unloaded. Asked again, it watches once. Without an application it does
// nothing.
void fitEveryFileDialog();

} // namespace plat
