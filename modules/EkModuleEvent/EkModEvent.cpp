#include "EkModEvent.h"

#include "EkModuleCoreClient.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace {

const char* const kEveryTopic = "*";

// Every event instance in existence, live or pooled; guarded by the event
// instance lock, which Publish holds for its whole walk.
struct InstanceSet {
    std::recursive_mutex lock;
    std::set<EkModEvent*> all;
};

InstanceSet& Instances()
{
    static InstanceSet* set = new InstanceSet;  // outlives every instance
    return *set;
}

} // namespace

EkModEvent::EkModEvent()
{
    std::lock_guard<std::recursive_mutex> guard(Instances().lock);
    Instances().all.insert(this);
}

EkModEvent::~EkModEvent()
{
    std::lock_guard<std::recursive_mutex> guard(Instances().lock);
    Instances().all.erase(this);
}

const char* EkModEvent::Uid() const
{
    return "core.event";
}

void EkModEvent::Reset()
{
    std::lock_guard<std::recursive_mutex> guard(m_subMutex);
    {
        // A pooled instance stays in the walk of every Publish, which calls
        // its "*" subscribers under the event instance lock: the table is
        // cleared under that lock too, never while another thread walks it.
        std::lock_guard<std::recursive_mutex> walk(Instances().lock);
        m_subscribers.clear();
    }
    Event dropped;
    while (m_queue.TryPop(dropped))
        dropped.reset();  // back to the dictionary module's pool
}

int EkModEvent::Publish(const char* topic, const IEkModDict* payload)
{
    if (topic == nullptr)
        return 0;
    // The event dictionaries are made before the walk: making one goes
    // through the module core's registry lock, which is held while event
    // instances are constructed, and those take the event instance lock.
    std::vector<Event> events;
    for (;;) {
        size_t needed = 0;
        {
            std::lock_guard<std::recursive_mutex> guard(Instances().lock);
            needed = Instances().all.size();
            if (events.size() >= needed) {
                size_t next = 0;
                // Copies, not moves: the walk holds the instance lock, and
                // the last reference to an event must not go under it. A
                // queue drained meanwhile (a pooled instance's Reset) would
                // leave it here, and its release into the dictionary module
                // takes the core's registry lock, which a thread creating an
                // instance holds while it waits for the instance lock.
                for (EkModEvent* instance : Instances().all)
                    instance->Enqueue(events[next++]);
                break;
            }
        }
        while (events.size() < needed)
            events.push_back(MakeEvent(topic, payload));
    }
    events.clear();  // spare ones go back to the dictionary module
    Dispatch();
    return 0;
}

EkModEvent::Event EkModEvent::MakeEvent(const char* topic, const IEkModDict* payload)
{
    Event event = EkmDict::Create("");
    if (!event)
        return event;
    if (payload != nullptr)
        event->CopyFrom(payload);
    // After the copy: the published topic wins over a payload entry "topic".
    event->SetString("topic", topic);
    return event;
}

void EkModEvent::Enqueue(const Event& event)
{
    // Without the module core there is no event, and nobody is called.
    if (!event)
        return;
    m_queue.Push(event);
    CallAll(kEveryTopic, event);
}

void EkModEvent::CallAll(const char* topic, const Event& event)
{
    const auto it = m_subscribers.find(topic);
    if (it == m_subscribers.end())
        return;
    for (IEkEventSubscriber* subscriber : it->second)
        subscriber->OnEvent(event);
}

bool EkModEvent::Deliver(const Event& event, std::string* topic)
{
    // An event without a readable topic reaches the "*" subscribers only.
    const bool hasTopic = event->GetString("topic", topic);
    if (hasTopic) {
        std::lock_guard<std::recursive_mutex> guard(m_subMutex);
        CallAll(topic->c_str(), event);
    }
    CallAll(kEveryTopic, event);
    return hasTopic;
}

bool EkModEvent::Dispatch()
{
    if (m_queue.Size() == 0)
        return false;
    Event event;
    std::string topic;
    while (m_queue.TryPop(event)) {
        Deliver(event, &topic);
        event.reset();
    }
    return true;
}

bool EkModEvent::Wait(const char* topic, int timeoutMs)
{
    if (topic == nullptr)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const size_t topicLength = std::strlen(topic);
    Event event;
    std::string delivered;
    for (;;) {
        if (!m_queue.PopUntil(event, deadline))
            return false;
        const bool hasTopic = Deliver(event, &delivered);
        event.reset();
        // Byte for byte, the length included.
        if (hasTopic && delivered.size() == topicLength && std::memcmp(delivered.data(), topic, topicLength) == 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

void EkModEvent::Subscribe(const char* topic, IEkEventSubscriber* subscriber)
{
    if (topic == nullptr)
        return;
    m_subscribers[topic].insert(subscriber);
}

void EkModEvent::Unsubscribe(const char* topic, IEkEventSubscriber* subscriber)
{
    if (topic == nullptr)
        return;
    m_subscribers[topic].erase(subscriber);
}

IEkModuleInterface* EkModEvent::Create()
{
    try {
        return IEkModule::CreateInstance();
    } catch (...) {
        return nullptr;
    }
}

// Every module_init binds the module core for the event dictionaries; an
// empty folder only makes sure the module log is set up. The result does not
// matter: without the core, Publish queues nothing.
static void BindModuleCore()
{
    EkModuleCoreClient::Init("", "", false);
}

#define EK_MODULE_CLASS EkModEvent
#define EK_MODULE_UID "core.event"
#define EK_MODULE_TITLE "事件模块"
#define EK_MODULE_VERSION "1.0.0"
#define EK_MODULE_INIT_HOOK BindModuleCore
#include "EkModule/IEkModule.inl"
