#pragma once
// The box that tells the result of a send, a read or a save: titled by the
// kind of result ("提示" over a success, "警告" over a failure) and wide
// enough that the window's title bar shows the title whole beside its
// buttons (a box sized to a short text alone cut its title to "…").
class QString;
class QWidget;

void ShowResultBox(QWidget* parent, bool succeeded, const QString& text);
