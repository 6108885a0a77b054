#pragma once

// The process-wide publisher of topics. Any thread may subscribe, unsubscribe
// and publish; the table is guarded by one non-recursive read/write lock
// under which no callback ever runs, because delivery is always queued to
// the subscriber's thread.
#include "panelhost/PanelHostGlobal.h"
#include "panelhost/QTuple.h"
#include "panelhost/Subscriber.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QReadWriteLock>
#include <QScopedPointer>
#include <QString>
#include <QStringList>

class PANELHOST_EXPORT Publisher : public QObject {
    Q_OBJECT
public:
    // The single instance, created on first use from any thread.
    static Publisher* getInstance();
    ~Publisher() override;

    void add(Subscriber* subscriber, const QString& topic, subscribeCallBack callback);
    void remove(Subscriber* subscriber);
    void remove(Subscriber* subscriber, const QString& topic);
    QList<Subscriber*> getAllSubscriberByTopic(const QString& topic) const;
    // Ascending; empty for a subscriber that never subscribed.
    QStringList getAllTopicsAtSubscriber(Subscriber* subscriber) const;
    // Posts one queued call per subscriber of the topic, each carrying its
    // own copy of the callback and the message.
    void publish(const QString& topic, const QTuple& msg) const;

    static QScopedPointer<Publisher> m_instance;
    static QReadWriteLock m_readWriteLock;

private slots:
    void removeSubscriber(QObject* object);

private:
    explicit Publisher(QObject* parent = nullptr);
    friend class Subscriber;
    // The instance when it exists; never creates one.
    static Publisher* existing();

    QHash<Subscriber*, QMap<QString, subscribeCallBack>>* m_table;
};
