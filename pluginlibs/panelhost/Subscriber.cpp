#include "panelhost/Subscriber.h"

#include "panelhost/Publisher.h"

#include <QDebug>
#include <QMetaObject>

#include <utility>

Subscriber::Subscriber(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<subscribeCallBack>("subscribeCallBack");
}

Subscriber::~Subscriber()
{
    // A publication racing the destruction on another thread either posted
    // before this point (the QObject destructor drops the event) or finds
    // the subscriber gone.
    if (Publisher* publisher = Publisher::existing())
        publisher->remove(this);
}

void Subscriber::subScribe(const QString& topic, subscribeCallBack callback)
{
    Publisher::getInstance()->add(this, topic, std::move(callback));
}

void Subscriber::unSubScribe(const QString& topic)
{
    Publisher::getInstance()->remove(this, topic);
}

void Subscriber::clearSubscribedTopic()
{
    Publisher::getInstance()->remove(this);
}

QStringList Subscriber::topics()
{
    return Publisher::getInstance()->getAllTopicsAtSubscriber(this);
}

void Subscriber::topicUpdated(const QString& topic, subscribeCallBack callback, const QTuple& msg)
{
    if (callback) {
        callback(msg);
        return;
    }
    qDebug().noquote() << QString("No bind callback function of topic(%1) in object(%2)")
                              .arg(topic, QString::fromLatin1(metaObject()->className()));
}
