#pragma once

// What the three panel plug-ins share: the frame identity that every panel
// sets in wirecodec when its plug-in object is built, the reading of a topic
// value, the application folder the panels keep their files under, and the
// conversion of scaled values into board units.

#include "panelhost/QTuple.h"

#include <QMessageBox>
#include <QString>

class QWidget;

namespace panelcommon {

// The header ID that every panel's frames carry; the boards echo it and do
// not judge it, so one fixed value serves all panels.
constexpr char kPanelHeaderId[2] = {'E', 'K'};
constexpr char kPanelDeviceId[6] = {1, 2, 3, 4, 5, 6};

// Sets wirecodec's process-wide frame tag, header ID and device ID. Every
// frame wirecodec builds afterwards carries them, in every plug-in.
void applyPanelFrameIdentity();

// The first value of a topic message as an int: an int as it is, anything
// else converted (0 when it does not convert). An empty message leaves
// `value` as it was and returns false.
bool takeTopicInt(const QTuple& message, int& value);

// The folder of the running program, where "pluginconfig" lies.
QString applicationFolder();

// A display value scaled into board units, truncated toward zero to an int.
// The scale comes from a configuration file, so the product may lie past
// what an int holds: it then stands at the nearest bound, and NaN gives 0.
int truncateToInt(double value);

// A modal box under its title ("提示" over information, "警告" over a
// failure), at least as wide as the title needs beside the title bar's icon
// and buttons: sized to a short text alone, the box cut its title.
// It keeps `parent` and opens centred over the window the operator sees
// (boxOwner): Qt centres a box over its parent's window, and over the
// configuration dialog while it is closed, or over no window at all, the
// box opened at the screen's upper left, over the preview.
void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);

// The window a panel's box is centred over: the panel's own window while it
// is on the screen; else the nearest window on the screen that it belongs
// to (the configuration dialog, closed, belongs to the main window); else
// the application's active window; else none.
QWidget* boxOwner(QWidget* panel);

// The same box, opened from the event loop once the caller has returned:
// for code that may run inside another window's show (a topic delivered
// while the configuration dialog opens), where a modal box would hold that
// show until it is closed. Nothing opens when `parent` goes first.
void postBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);

} // namespace panelcommon
