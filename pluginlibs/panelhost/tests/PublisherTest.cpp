// Topics: queued delivery on the subscriber's own thread, replacement and
// removal of callbacks, and subscribers that go away while publications are
// under way.

#include "panelhost/Publisher.h"
#include "panelhost/QTuple.h"
#include "panelhost/Subscriber.h"

#include "testsupport/MessageCapture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Runs the event loop of this thread until `pred` holds, at most 10 s.
template <class Pred>
bool processUntil(Pred pred)
{
    // The condition is tested before the clock, so one that already holds returns true without
    // running any event.
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > 10000)
            return false;
        // Each pass works for at most about 5 ms, so the condition and the 10 s limit are looked
        // at again soon.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Lets every event already posted to this thread run.
void drainEvents()
{
    // Several rounds, because a handler may post further events. Tests call this before checking
    // that something did not happen, or happened only once.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

QTuple message(std::initializer_list<QVariant> values)
{
    QTuple t;
    for (const QVariant& v : values)
        t.append(v);
    return t;
}

TEST(QTupleTest, KeepsValuesInOrderAndComparesThem)
{
    QTuple t = message({3, QString("x")});
    EXPECT_EQ(t.count(), 2);
    EXPECT_EQ(t.datas(), (QList<QVariant>{3, QString("x")}));
    // A copy is independent: appending to it must leave the original as it was, which the
    // inequality below shows.
    QTuple copy(t);
    EXPECT_TRUE(copy == t);
    copy.append(1);
    EXPECT_FALSE(copy == t);
    t = copy;
    EXPECT_TRUE(copy == t);
    EXPECT_EQ(QTuple(QVariant(7)).datas(), QList<QVariant>{7});
}

TEST(PublisherTest, DeliveryIsQueuedAndCarriesTheMessage)
{
    Subscriber subscriber;
    std::vector<QList<QVariant>> seen;
    subscriber.subScribe("boardCount", [&](const QTuple& msg) { seen.push_back(msg.datas()); });

    Publisher::getInstance()->publish("boardCount", QTuple(QVariant(2)));
    // Checked before any event is processed; a direct call from publish would already have filled
    // the vector.
    EXPECT_TRUE(seen.empty()) << "the callback never runs inside publish";

    ASSERT_TRUE(processUntil([&] { return !seen.empty(); }));
    // The wait above ends at the first delivery. Draining afterwards gives a wrongly repeated
    // delivery the chance to show up in the size check.
    drainEvents();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], QList<QVariant>{2});
}

TEST(PublisherTest, ASubscriberOnAnotherThreadIsCalledOnItsOwnThread)
{
    QThread worker;
    worker.start();
    auto* subscriber = new Subscriber;
    // Moved before it subscribes, and from the thread it was created on, which is the one Qt
    // allows to push an object away. From here on its events are handled by the worker's loop.
    subscriber->moveToThread(&worker);

    std::mutex lock;
    std::vector<QThread*> threads;
    std::vector<int> counts;
    // This runs on the worker while the test thread polls the same vectors, so both sides take the
    // lock. The thread is recorded, not checked here, and compared once the worker has stopped.
    subscriber->subScribe("connected", [&](const QTuple& msg) {
        std::lock_guard<std::mutex> g(lock);
        threads.push_back(QThread::currentThread());
        counts.push_back(msg.count());
    });

    // "connected" carries no value.
    Publisher::getInstance()->publish("connected", QTuple());
    const bool arrived = processUntil([&] {
        std::lock_guard<std::mutex> g(lock);
        return !threads.empty();
    });

    // Qt still carries out deferred deletions when a thread finishes, so the subscriber is
    // destroyed on its own thread. The connection must be made before quit, or the signal could be
    // missed.
    QObject::connect(&worker, &QThread::finished, subscriber, &QObject::deleteLater);
    worker.quit();
    worker.wait();
    // Asserted only after the worker has been joined: leaving the test earlier would destroy a
    // QThread that is still running, and Qt aborts on that.
    ASSERT_TRUE(arrived);
    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0], &worker);
    EXPECT_EQ(counts[0], 0);
}

TEST(PublisherTest, ASecondCallbackForTheSameTopicReplacesTheFirst)
{
    Subscriber subscriber;
    int first = 0;
    int second = 0;
    subscriber.subScribe("headType", [&](const QTuple&) { ++first; });
    subscriber.subScribe("headType", [&](const QTuple&) { ++second; });
    // The topic is listed once although it was subscribed twice, so the second call replaced the
    // entry and did not add one.
    EXPECT_EQ(subscriber.topics(), QStringList{"headType"});

    Publisher::getInstance()->publish("headType", QTuple(QVariant(5)));
    ASSERT_TRUE(processUntil([&] { return second > 0; }));
    // The second counter is already up; draining lets a leftover delivery to the first callback
    // show itself before both counts are compared.
    drainEvents();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(PublisherTest, ACallbackRemovedAfterPublishingStillRunsForThatPublication)
{
    Subscriber subscriber;
    int calls = 0;
    subscriber.subScribe("boardCount", [&](const QTuple&) { ++calls; });
    Publisher::getInstance()->publish("boardCount", QTuple(QVariant(1)));
    // Removed while the publication is still waiting in the event queue. The count must reach 1
    // all the same, so unsubscribing affects later publications only.
    subscriber.unSubScribe("boardCount");
    ASSERT_TRUE(processUntil([&] { return calls == 1; }));

    // Unsubscribed now: the entry stays, without topics, and gets nothing.
    Publisher::getInstance()->publish("boardCount", QTuple(QVariant(1)));
    drainEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(subscriber.topics().isEmpty());
}

TEST(PublisherTest, TopicsAreListedInOrderAndSubscribersByTopic)
{
    Subscriber a;
    Subscriber b;
    Subscriber never;
    // Subscribed in the order headType, boardCount, connected, while the list is expected
    // alphabetically, so the result cannot simply follow the order of the calls.
    a.subScribe("headType", [](const QTuple&) {});
    a.subScribe("boardCount", [](const QTuple&) {});
    a.subScribe("connected", [](const QTuple&) {});
    b.subScribe("connected", [](const QTuple&) {});

    EXPECT_EQ(a.topics(), (QStringList{"boardCount", "connected", "headType"}));
    EXPECT_TRUE(never.topics().isEmpty());
    auto both = Publisher::getInstance()->getAllSubscriberByTopic("connected");
    // Both lists are sorted by address because the test does not rely on the order in which
    // subscribers are returned.
    std::sort(both.begin(), both.end());
    auto expected = QList<Subscriber*>{&a, &b};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(both, expected);

    // Clearing one subscriber must leave the other's entry for the shared topic alone, so only b
    // remains below.
    a.clearSubscribedTopic();
    EXPECT_TRUE(a.topics().isEmpty());
    EXPECT_EQ(Publisher::getInstance()->getAllSubscriberByTopic("connected"), QList<Subscriber*>{&b});
}

TEST(PublisherTest, AnEmptyCallbackIsReportedInsteadOfCalled)
{
    Subscriber subscriber;
    // The empty callback is accepted as a subscription. It matters only at delivery, where a debug
    // message takes the place of the call.
    subscriber.subScribe("connected", subscribeCallBack());
    // Capturing starts before the publication, so the message cannot slip past.
    testsupport::MessageCapture log;
    Publisher::getInstance()->publish("connected", QTuple());
    ASSERT_TRUE(processUntil([&] {
        return log.Has(QtDebugMsg, "No bind callback function of topic(connected) in object(Subscriber)");
    }));
}

TEST(PublisherTest, PublishingATopicNobodyTookDoesNothing)
{
    Subscriber subscriber;
    int calls = 0;
    // A subscriber to another topic exists, so the test also shows that a publication does not
    // spill over to it.
    subscriber.subScribe("connected", [&](const QTuple&) { ++calls; });
    Publisher::getInstance()->publish("boardCount", QTuple(QVariant(1)));
    drainEvents();
    EXPECT_EQ(calls, 0);
}

TEST(PublisherTest, ADestroyedSubscriberReceivesNothing)
{
    int calls = 0;
    auto subscriber = std::make_unique<Subscriber>();
    subscriber->subScribe("connected", [&](const QTuple&) { ++calls; });
    // Kept for its address alone; after the reset it is compared but never dereferenced.
    Subscriber* raw = subscriber.get();
    // Posted, then destroyed before the event loop ran.
    Publisher::getInstance()->publish("connected", QTuple());
    // The first publication is still queued here and the second comes after the destruction, so a
    // count of 0 covers both a pending and a late delivery.
    subscriber.reset();
    EXPECT_FALSE(Publisher::getInstance()->getAllSubscriberByTopic("connected").contains(raw));
    Publisher::getInstance()->publish("connected", QTuple());
    drainEvents();
    EXPECT_EQ(calls, 0);
}

// Subscribers come and go on a worker thread while this thread publishes:
// a publication must never reach a subscriber that is being or has been
// destroyed (the address sanitizer sees it if one does).
TEST(PublisherTest, SubscribersDestroyedOnAnotherThreadWhilePublishing)
{
    // Both are atomic because two threads touch them: the flag ends the publishing loop, and the
    // counter would be raised by a callback.
    std::atomic<bool> done{false};
    std::atomic<int> delivered{0};
    std::thread churn([&] {
        for (int i = 0; i < 300; ++i) {
            // Each subscriber lives for one pass and belongs to the churn thread. Its destructor
            // may therefore run while the other thread is in the middle of publishing the same
            // topic, which is the overlap under test.
            Subscriber subscriber;
            subscriber.subScribe("boardCount", [&](const QTuple&) { delivered.fetch_add(1); });
            std::this_thread::yield();
        }
        // Set after the last subscriber has gone, so the publishing loop spans the whole churn and
        // the topic must be empty at the end.
        done = true;
    });
    int published = 0;
    while (!done.load()) {
        Publisher::getInstance()->publish("boardCount", QTuple(QVariant(published++)));
        std::this_thread::yield();
    }
    churn.join();
    EXPECT_GT(published, 0);
    // The churn thread has no event loop: nothing it subscribed ever ran.
    EXPECT_EQ(delivered.load(), 0);
    // Asked after the join, when no subscriber can come or go; an entry left here would point to a
    // destroyed object.
    EXPECT_TRUE(Publisher::getInstance()->getAllSubscriberByTopic("boardCount").isEmpty());
}

TEST(PublisherTest, ThreadsAskingAtOnceGetTheSameInstance)
{
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<Publisher*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            // Nobody proceeds until all eight threads have counted themselves in, so their calls
            // to getInstance fall as close together as possible and the first creation is
            // contested if no instance exists yet.
            while (ready.load() < kThreads)
                std::this_thread::yield();
            // Each thread writes only its own slot of a vector that was sized beforehand, so no
            // lock is needed, and the join makes the values visible to the checks.
            seen[std::size_t(i)] = Publisher::getInstance();
        });
    }
    for (auto& t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    for (Publisher* p : seen)
        EXPECT_EQ(p, seen[0]);
    // The stored instance must be the one handed out, not a second object that lost the race.
    EXPECT_EQ(Publisher::m_instance.data(), seen[0]);
}

} // namespace
