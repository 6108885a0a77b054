#pragma once
// Hides the main window's controls whose board command the connected boards
// do not support. Controls are registered under a command index; at every
// "connected" publication the object asks board 0 for its supported-command
// list and hides the controls of each index the list marks as unsupported.
// A hidden control is never shown again by this object.
#include <QList>
#include <QMap>
#include <QObject>

class QTuple;
class QWidget;
class Subscriber;

class DeviceFuntionManage : public QObject {
    Q_OBJECT
public:
    explicit DeviceFuntionManage(QObject* parent = nullptr);
    // Destroys the subscriber, which leaves the publisher's table.
    ~DeviceFuntionManage() override;

    // The widget joins the list of that command index; not owned. A widget
    // may be registered under several indexes.
    void AddWidget(int command, QWidget* widget);

    // The "connected" topic's callback; the message carries no values. Runs
    // on the GUI thread and blocks it until board 0 answers.
    void onConnected(const QTuple& msg);

private:
    QMap<int, QList<QWidget*>> m_widgets;
    Subscriber* m_subscriber;
};
