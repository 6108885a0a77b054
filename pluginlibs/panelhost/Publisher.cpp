#include "panelhost/Publisher.h"

#include <QMetaMethod>
#include <QReadLocker>
#include <QWriteLocker>

#include <atomic>
#include <utility>

// The lock is defined before the owner so that it outlives the instance when
// the library goes.
QReadWriteLock Publisher::m_readWriteLock(QReadWriteLock::NonRecursive);
QScopedPointer<Publisher> Publisher::m_instance;

namespace {

// The published instance for the lock-free first look: a thread that sees it
// set also sees the constructed object.
std::atomic<Publisher*> g_live{nullptr};

// The delivery slot, taken from the static meta object: posting never reads
// the receiver's own meta object.
const QMetaMethod& topicUpdatedMethod()
{
    static const QMetaMethod method = Subscriber::staticMetaObject.method(
        Subscriber::staticMetaObject.indexOfMethod("topicUpdated(QString,subscribeCallBack,QTuple)"));
    return method;
}

} // namespace

Publisher::Publisher(QObject* parent)
    : QObject(parent), m_table(new QHash<Subscriber*, QMap<QString, subscribeCallBack>>)
{
    qRegisterMetaType<QTuple>("QTuple");
    qRegisterMetaType<QTuple>("QTuple&");
}

Publisher::~Publisher()
{
    g_live.store(nullptr, std::memory_order_release);
    delete m_table;
}

Publisher* Publisher::getInstance()
{
    Publisher* instance = g_live.load(std::memory_order_acquire);
    if (instance != nullptr)
        return instance;
    QWriteLocker lock(&m_readWriteLock);
    instance = g_live.load(std::memory_order_relaxed);
    if (instance == nullptr) {
        m_instance.reset(new Publisher(nullptr));
        instance = m_instance.data();
        g_live.store(instance, std::memory_order_release);
    }
    return instance;
}

Publisher* Publisher::existing()
{
    return g_live.load(std::memory_order_acquire);
}

void Publisher::add(Subscriber* subscriber, const QString& topic, subscribeCallBack callback)
{
    if (subscriber == nullptr)
        return;
    bool first = false;
    {
        QWriteLocker lock(&m_readWriteLock);
        auto it = m_table->find(subscriber);
        if (it == m_table->end()) {
            QMap<QString, subscribeCallBack> topics;
            topics.insert(topic, std::move(callback));
            m_table->insert(subscriber, topics);
            first = true;
        } else {
            it->insert(topic, std::move(callback));
        }
    }
    // Direct, so that the entry goes within the subscriber's destruction on
    // whichever thread that happens, never later through an event loop.
    if (first)
        connect(subscriber, &QObject::destroyed, this, &Publisher::removeSubscriber,
                Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
}

void Publisher::remove(Subscriber* subscriber)
{
    QWriteLocker lock(&m_readWriteLock);
    m_table->remove(subscriber);
}

void Publisher::remove(Subscriber* subscriber, const QString& topic)
{
    QWriteLocker lock(&m_readWriteLock);
    auto it = m_table->find(subscriber);
    if (it != m_table->end())
        it->remove(topic);
}

void Publisher::removeSubscriber(QObject* object)
{
    // Only the QObject part is alive here: compare addresses, cast nothing down.
    QWriteLocker lock(&m_readWriteLock);
    for (auto it = m_table->begin(); it != m_table->end(); ++it) {
        if (static_cast<QObject*>(it.key()) == object) {
            m_table->erase(it);
            return;
        }
    }
}

QList<Subscriber*> Publisher::getAllSubscriberByTopic(const QString& topic) const
{
    QReadLocker lock(&m_readWriteLock);
    QList<Subscriber*> result;
    for (auto it = m_table->cbegin(); it != m_table->cend(); ++it) {
        if (it->contains(topic))
            result.append(it.key());
    }
    return result;
}

QStringList Publisher::getAllTopicsAtSubscriber(Subscriber* subscriber) const
{
    QReadLocker lock(&m_readWriteLock);
    const auto it = m_table->constFind(subscriber);
    if (it == m_table->cend())
        return QStringList();
    return it->keys();
}

void Publisher::publish(const QString& topic, const QTuple& msg) const
{
    const QMetaMethod& method = topicUpdatedMethod();
    QReadLocker lock(&m_readWriteLock);
    for (auto it = m_table->cbegin(); it != m_table->cend(); ++it) {
        const auto callback = it->constFind(topic);
        if (callback == it->cend())
            continue;
        // The posted call carries its own copies; the result is not examined.
        method.invoke(it.key(), Qt::QueuedConnection, Q_ARG(QString, topic),
                      Q_ARG(subscribeCallBack, callback.value()), Q_ARG(QTuple, msg));
    }
}
