#pragma once

// A receiver of topics. Its callbacks run on the subscriber's own thread,
// through its event loop, never inside the publishing call.
#include "panelhost/PanelHostGlobal.h"
#include "panelhost/QTuple.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

using subscribeCallBack = std::function<void(const QTuple&)>;
Q_DECLARE_METATYPE(subscribeCallBack)

class PANELHOST_EXPORT Subscriber : public QObject {
    Q_OBJECT
public:
    explicit Subscriber(QObject* parent = nullptr);
    // Leaves the publisher's table before anything of the object is gone, so
    // that no publication is posted to it afterwards.
    ~Subscriber() override;

    // A repeated topic replaces its callback.
    void subScribe(const QString& topic, subscribeCallBack callback);
    void unSubScribe(const QString& topic);
    void clearSubscribedTopic();
    QStringList topics();

    // The publisher's queued delivery; not for direct calls.
    Q_INVOKABLE void topicUpdated(const QString& topic, subscribeCallBack callback, const QTuple& msg);
};
