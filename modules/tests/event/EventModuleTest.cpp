// The event module through the module core: who receives a published event,
// on which thread, and when; Wait against its deadline; pooled instances.
#include "EkModule/IEkModEvent.h"
#include "EkmDict.h"
#include "ModuleTestCore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Delivery {
    std::string topic;
    std::thread::id thread;
    int32_t x = -1;
};

// Records every event it is handed, from any thread.
class Recorder : public IEkEventSubscriber {
public:
    bool OnEvent(const std::shared_ptr<EkmDict>& event) override
    {
        Delivery d;
        d.thread = std::this_thread::get_id();
        event->GetString("topic", &d.topic);
        IEkModDict::GetValue(event->Get(), "x", &d.x);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_deliveries.push_back(d);
        }
        m_changed.notify_all();
        return true;
    }

    std::vector<Delivery> Deliveries()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deliveries;
    }

    std::vector<std::string> Topics()
    {
        std::vector<std::string> topics;
        for (const Delivery& d : Deliveries())
            topics.push_back(d.topic);
        return topics;
    }

    // Waits until n deliveries arrived or the deadline passed.
    bool WaitFor(size_t n, Clock::duration limit = std::chrono::seconds(20))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_until(lock, Clock::now() + limit, [&] { return m_deliveries.size() >= n; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Delivery> m_deliveries;
};

// A subscription for the life of a scope, declared after its subscriber so
// that it ends first. An instance calls its subscribers also from the pool
// (a released "*" subscriber is called by every later Publish), so a holder
// takes them off before the subscriber goes and before it releases the
// instance.
class Subscription {
public:
    Subscription(IEkModEvent* event, const char* topic, IEkEventSubscriber* subscriber)
        : m_event(event), m_topic(topic), m_subscriber(subscriber)
    {
        m_event->Subscribe(topic, subscriber);
    }
    ~Subscription() { m_event->Unsubscribe(m_topic.c_str(), m_subscriber); }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

private:
    IEkModEvent* m_event;
    std::string m_topic;
    IEkEventSubscriber* m_subscriber;
};

class EventModuleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(modtest::Core(), nullptr); }
    void TearDown() override
    {
        for (IEkModuleInterface* instance : m_instances)
            modtest::Core()->ReleaseInterface(instance);
    }

    IEkModEvent* NewEvent()
    {
        IEkModuleInterface* instance = modtest::Core()->CreateInterface("core.event");
        if (instance == nullptr)
            return nullptr;
        m_instances.push_back(instance);
        return dynamic_cast<IEkModEvent*>(instance);
    }

    void Release(IEkModEvent* event)
    {
        for (auto it = m_instances.begin(); it != m_instances.end(); ++it) {
            if (*it == event) {
                modtest::Core()->ReleaseInterface(*it);
                m_instances.erase(it);
                return;
            }
        }
    }

    // Delivers the queues of every instance the case holds.
    void DispatchAll()
    {
        for (IEkModuleInterface* instance : m_instances)
            if (auto* event = dynamic_cast<IEkModEvent*>(instance))
                event->Dispatch();
    }

    std::shared_ptr<EkmDict> Payload(int32_t x)
    {
        std::shared_ptr<EkmDict> payload = EkmDict::Create("");
        payload->SetValue("x", x);
        return payload;
    }

private:
    std::vector<IEkModuleInterface*> m_instances;
};

TEST_F(EventModuleTest, PublishDeliversOnThePublishingThreadAndOnEachDispatchingThread)
{
    IEkModEvent* a = NewEvent();
    IEkModEvent* b = NewEvent();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Recorder topicA, everyA, topicB, everyB, otherTopicB;
    Subscription s1(a, "t", &topicA);
    Subscription s2(a, "*", &everyA);
    Subscription s3(b, "t", &topicB);
    Subscription s4(b, "*", &everyB);
    Subscription s5(b, "u", &otherTopicB);

    std::shared_ptr<EkmDict> payload = Payload(5);
    std::thread::id publisher;
    std::thread worker([&] {
        publisher = std::this_thread::get_id();
        EXPECT_EQ(a->Publish("t", payload->Get()), 0);
    });
    worker.join();

    // Inside Publish: A dispatched its own queue, and every "*" subscriber
    // saw the event at once, all on the publishing thread.
    ASSERT_EQ(topicA.Deliveries().size(), 1u);
    EXPECT_EQ(topicA.Deliveries()[0].thread, publisher);
    EXPECT_EQ(topicA.Deliveries()[0].topic, "t");
    EXPECT_EQ(topicA.Deliveries()[0].x, 5);
    ASSERT_EQ(everyA.Deliveries().size(), 2u);
    EXPECT_EQ(everyA.Deliveries()[1].thread, publisher);
    EXPECT_TRUE(topicB.Deliveries().empty());
    ASSERT_EQ(everyB.Deliveries().size(), 1u);
    EXPECT_EQ(everyB.Deliveries()[0].thread, publisher);

    // B's holder delivers the rest on its own thread.
    EXPECT_TRUE(b->Dispatch());
    ASSERT_EQ(topicB.Deliveries().size(), 1u);
    EXPECT_EQ(topicB.Deliveries()[0].thread, std::this_thread::get_id());
    EXPECT_EQ(topicB.Deliveries()[0].x, 5);
    ASSERT_EQ(everyB.Deliveries().size(), 2u);
    EXPECT_EQ(everyB.Deliveries()[1].thread, std::this_thread::get_id());
    EXPECT_TRUE(otherTopicB.Deliveries().empty());
    EXPECT_FALSE(b->Dispatch());
    EXPECT_FALSE(a->Dispatch());
    EXPECT_EQ(topicA.Deliveries().size(), 1u);
}

TEST_F(EventModuleTest, OneSubscriberIsCalledOncePerDeliveryAndUnsubscribeEndsIt)
{
    IEkModEvent* a = NewEvent();
    ASSERT_NE(a, nullptr);
    Recorder twice;
    a->Subscribe("t", &twice);
    a->Subscribe("t", &twice);
    a->Publish("t", nullptr);
    EXPECT_EQ(twice.Deliveries().size(), 1u);

    a->Unsubscribe("t", &twice);
    a->Unsubscribe("never", &twice);
    a->Publish("t", nullptr);
    EXPECT_EQ(twice.Deliveries().size(), 1u);
}

TEST_F(EventModuleTest, ThePublishedTopicWinsOverAPayloadEntry)
{
    IEkModEvent* a = NewEvent();
    ASSERT_NE(a, nullptr);
    Recorder every;
    Subscription s1(a, "*", &every);
    std::shared_ptr<EkmDict> payload = Payload(1);
    payload->SetString("topic", "forged");
    a->Publish("real", payload->Get());
    ASSERT_EQ(every.Deliveries().size(), 2u);
    EXPECT_EQ(every.Deliveries()[0].topic, "real");
    EXPECT_EQ(every.Deliveries()[1].topic, "real");
    std::string kept;
    ASSERT_TRUE(payload->GetString("topic", &kept));
    EXPECT_EQ(kept, "forged");  // the payload itself is left alone
}

TEST_F(EventModuleTest, WaitDeliversUpToItsTopicAndLeavesTheRestQueued)
{
    IEkModEvent* a = NewEvent();
    IEkModEvent* b = NewEvent();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Recorder x, y, z;
    Subscription s1(b, "x", &x);
    Subscription s2(b, "y", &y);
    Subscription s3(b, "z", &z);
    a->Publish("y", nullptr);
    a->Publish("x", nullptr);
    a->Publish("z", nullptr);

    EXPECT_TRUE(b->Wait("x", 1000));
    EXPECT_EQ(y.Deliveries().size(), 1u);
    EXPECT_EQ(x.Deliveries().size(), 1u);
    EXPECT_TRUE(z.Deliveries().empty());
    EXPECT_TRUE(b->Dispatch());
    EXPECT_EQ(z.Deliveries().size(), 1u);
}

TEST_F(EventModuleTest, WaitEndsAtItsDeadline)
{
    IEkModEvent* a = NewEvent();
    IEkModEvent* b = NewEvent();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Recorder other;
    Subscription s1(b, "other", &other);

    EXPECT_FALSE(b->Wait("x", 0));
    EXPECT_FALSE(b->Wait("x", -5));
    const auto start = Clock::now();
    EXPECT_FALSE(b->Wait("x", 50));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));

    // Queued events are still taken and delivered at a zero timeout; one of
    // another topic does not end the wait with true.
    a->Publish("other", nullptr);
    EXPECT_FALSE(b->Wait("x", 0));
    EXPECT_EQ(other.Deliveries().size(), 1u);
    a->Publish("x", nullptr);
    EXPECT_TRUE(b->Wait("x", 0));
    EXPECT_FALSE(b->Wait(nullptr, 0));
}

TEST_F(EventModuleTest, WaitWakesForAnEventPublishedOnAnotherThread)
{
    IEkModEvent* a = NewEvent();
    IEkModEvent* b = NewEvent();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Recorder x;
    Subscription s1(b, "x", &x);
    std::thread worker([&] {
        std::shared_ptr<EkmDict> payload = Payload(9);
        a->Publish("x", payload->Get());
    });
    EXPECT_TRUE(b->Wait("x", 20000));
    worker.join();
    ASSERT_EQ(x.Deliveries().size(), 1u);
    EXPECT_EQ(x.Deliveries()[0].thread, std::this_thread::get_id());
    EXPECT_EQ(x.Deliveries()[0].x, 9);
}

// Subscribers of a topic may publish from OnEvent on the same thread.
class Echo : public IEkEventSubscriber {
public:
    explicit Echo(IEkModEvent* event) : m_event(event) {}
    bool OnEvent(const std::shared_ptr<EkmDict>&) override
    {
        m_event->Publish("pong", nullptr);
        return true;
    }

private:
    IEkModEvent* m_event;
};

TEST_F(EventModuleTest, ATopicSubscriberMayPublishInTurn)
{
    IEkModEvent* a = NewEvent();
    ASSERT_NE(a, nullptr);
    Echo echo(a);
    Recorder pong;
    Subscription s1(a, "ping", &echo);
    Subscription s2(a, "pong", &pong);
    a->Publish("ping", nullptr);
    EXPECT_EQ(pong.Topics(), std::vector<std::string>{"pong"});
}

TEST_F(EventModuleTest, APooledInstanceKeepsReceivingUntilItIsHandedOutAgain)
{
    IEkModEvent* a = NewEvent();
    IEkModEvent* b = NewEvent();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Recorder every, topic;
    Subscription s1(b, "*", &every);
    Subscription s2(b, "t", &topic);
    Release(b);

    a->Publish("t", nullptr);  // reaches the pooled instance's "*" at once
    EXPECT_EQ(every.Deliveries().size(), 1u);
    EXPECT_TRUE(topic.Deliveries().empty());

    // Instances come out of the pool lowest address first, and pooled ones
    // of earlier cases of this process may come before b: each one handed
    // out starts empty, and so does b when its turn comes.
    IEkModEvent* again = nullptr;
    for (int i = 0; i < 10000 && again != b; ++i) {
        again = NewEvent();
        ASSERT_NE(again, nullptr);
        EXPECT_FALSE(again->Dispatch());
    }
    ASSERT_EQ(again, b);
    a->Publish("t", nullptr);
    EXPECT_EQ(every.Deliveries().size(), 1u);
    EXPECT_TRUE(topic.Deliveries().empty());
}

// Creating event instances (under the module core's locks) while another
// thread publishes (which makes dictionaries through the core) must not
// deadlock; ThreadSanitizer sees the lock order of every run.
TEST_F(EventModuleTest, PublishingWhileInstancesComeAndGoFinishes)
{
    IEkModEvent* a = NewEvent();
    ASSERT_NE(a, nullptr);
    Recorder every;
    Subscription s1(a, "*", &every);
    constexpr int kRounds = 200;
    std::thread publisher([&] {
        for (int i = 0; i < kRounds; ++i)
            a->Publish("t", nullptr);
    });
    std::thread churner([&] {
        for (int i = 0; i < kRounds; ++i) {
            IEkModuleInterface* instance = modtest::Core()->CreateInterface("core.event");
            if (auto* event = dynamic_cast<IEkModEvent*>(instance))
                event->Dispatch();
            modtest::Core()->ReleaseInterface(instance);
        }
    });
    // Each publication reaches a's "*" subscriber twice; a deadlock would
    // leave the count short at the deadline.
    const bool finished = every.WaitFor(2 * kRounds, std::chrono::seconds(30));
    EXPECT_TRUE(finished);
    if (!finished) {
        publisher.detach();
        churner.detach();
        return;
    }
    publisher.join();
    churner.join();
    EXPECT_EQ(every.Deliveries().size(), 2u * kRounds);
}

TEST_F(EventModuleTest, EventDictionariesGoBackToTheDictionaryModule)
{
    auto liveDicts = [] {
        char text[2048];
        size_t length = sizeof text;
        if (!modtest::Core()->GetModuleInfo("core.dict", text, &length))
            return std::string();
        return std::string(text, length);
    };
    IEkModEvent* a = NewEvent();
    IEkModEvent* b = NewEvent();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Pooled instances (of earlier cases of this process) receive copies
    // too, and keep them until they are handed out again. Take every one
    // out: each holds the copy of this publication and drops it when it is
    // handed out, while a new instance changes nothing.
    a->Publish("drain", nullptr);
    for (int i = 0; i < 10000; ++i) {
        const std::string held = liveDicts();
        ASSERT_NE(NewEvent(), nullptr);
        if (liveDicts() == held)
            break;
    }
    DispatchAll();

    const std::string before = liveDicts();
    a->Publish("t", nullptr);
    EXPECT_NE(liveDicts(), before);  // b's copy waits in its queue
    EXPECT_TRUE(b->Dispatch());
    EXPECT_FALSE(a->Dispatch());
    DispatchAll();
    EXPECT_EQ(liveDicts(), before);
}

TEST_F(EventModuleTest, NullTopicsDoNothing)
{
    IEkModEvent* a = NewEvent();
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->Uid(), "core.event");
    Recorder every;
    Subscription s1(a, "*", &every);
    a->Subscribe(nullptr, &every);
    EXPECT_EQ(a->Publish(nullptr, nullptr), 0);
    EXPECT_TRUE(every.Deliveries().empty());
    EXPECT_FALSE(static_cast<IEkModuleInterface*>(a)->Call("Publish", nullptr, nullptr));
}

} // namespace
