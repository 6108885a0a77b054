#pragma once
// The event module "core.event": publish and subscribe by topic between all
// event instances of one process. Publishing puts a copy of the event into
// the queue of every event instance; an instance delivers its queue to its
// subscribers when its holder dispatches or waits. An event is a "core.dict"
// instance holding the payload's entries and the key "topic".
//
// Delivery, per event that reaches an instance:
//  - subscribers of the event's topic: once, on the thread that dispatches
//    or waits on that instance (the publishing instance dispatches its own
//    queue at the end of Publish);
//  - subscribers of "*": once at once, on the publishing thread, and once
//    more when the instance dispatches or waits.
// Subscriptions take no lock: change them only while no other thread
// publishes, dispatches or waits on the instance. A "*" subscriber must not
// publish, dispatch or wait from its OnEvent.
//
// Releasing an instance does not end its subscriptions: a released instance
// waits in the module's pool, still receives every publication, and calls
// its "*" subscribers from each Publish until it is handed out again. A
// holder therefore unsubscribes every subscriber it added before it releases
// the instance, and in any case before a subscriber is destroyed.
#include "EkModule/IEkModDict.h"
#include "EkModule/IEkModule.h"
#include "EkmDict.h"

#include <memory>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"

class EK_EXPORT IEkEventSubscriber {
public:
    // The one operation the event module calls; its result is not used.
    virtual bool OnEvent(const std::shared_ptr<EkmDict>& event) = 0;

protected:
    virtual ~IEkEventSubscriber() = default;
};

class EK_EXPORT IEkModEvent : public IEkModule {
public:
    // Queues a copy of the event (payload entries plus "topic") on every
    // event instance, then dispatches this one. Always 0.
    virtual int Publish(const char* topic, const IEkModDict* payload) = 0;
    // Delivers every queued event; false when the queue was empty.
    virtual bool Dispatch() = 0;
    // Delivers queued events until one of `topic` was delivered (true) or
    // the deadline of timeoutMs passed (false). Events behind it stay queued.
    virtual bool Wait(const char* topic, int timeoutMs) = 0;
    // "*" subscribes to every topic. The subscriber is not owned: it must
    // outlive its subscription, which lasts until Unsubscribe (a release of
    // the instance does not end it, see above).
    virtual void Subscribe(const char* topic, IEkEventSubscriber* subscriber) = 0;
    virtual void Unsubscribe(const char* topic, IEkEventSubscriber* subscriber) = 0;
};

#pragma GCC diagnostic pop
