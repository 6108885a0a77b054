#pragma once
// The program's message boxes: titled by their kind ("提示" over
// information and questions, "警告" over a failure) and wide enough that the
// window's title bar shows the title whole beside its buttons (a box sized
// to a short text alone cut its title to "…", and a box without a title
// showed the program's name).
#include <QMessageBox>

class QString;
class QWidget;

// The two titles, in the console's language.
QString TipTitle();
QString WarningTitle();

// Widens the box, before it is shown, to hold its title whole.
void FitBoxToTitle(QMessageBox& box);

// Shows a modal box under that title, fitted to it; returns the button
// pressed.
QMessageBox::StandardButton ShowTitledBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                          const QString& text,
                                          QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// The result of a send, a read or a save: information under "提示" when it
// succeeded, a warning under "警告" when it failed.
void ShowResultBox(QWidget* parent, bool succeeded, const QString& text);
