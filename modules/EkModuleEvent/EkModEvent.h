#pragma once
// The event module's class: subscriptions and a queue per instance; every
// instance in existence, live or pooled, receives what any instance
// publishes.
#include "BlockingQueue.h"
#include "EkModule/IEkModEvent.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class EK_MODULE_LOCAL EkModEvent : public IEkModEvent {
public:
    EkModEvent();
    ~EkModEvent() override;

    IEkModuleInterface* Create() override;
    const char* Uid() const override;
    // Drops every subscription and every queued event.
    void Reset() override;

    int Publish(const char* topic, const IEkModDict* payload) override;
    bool Dispatch() override;
    bool Wait(const char* topic, int timeoutMs) override;
    void Subscribe(const char* topic, IEkEventSubscriber* subscriber) override;
    void Unsubscribe(const char* topic, IEkEventSubscriber* subscriber) override;

    using Event = std::shared_ptr<EkmDict>;

    // A fresh event dictionary with the payload's entries and the topic;
    // empty without the module core.
    static Event MakeEvent(const char* topic, const IEkModDict* payload);
    // The step of Publish on one instance: its own event dictionary goes
    // into the queue, and the "*" subscribers see it at once.
    void Enqueue(const Event& event);

private:
    // The topic's subscribers under the lock, then the "*" ones; true when
    // the event had a readable topic, which goes to *topic.
    bool Deliver(const Event& event, std::string* topic);
    void CallAll(const char* topic, const Event& event);

    std::recursive_mutex m_subMutex;
    std::map<std::string, std::set<IEkEventSubscriber*>> m_subscribers;
    BlockingQueue<Event> m_queue;
};
