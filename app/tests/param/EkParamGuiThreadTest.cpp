// Values set on worker threads (command replies, the heartbeat job) while
// editors and dialogs are bound to the parameters: the value is there at
// once for every thread, but editors and observers are only ever called on
// the GUI thread, after the worker handed the work over.
#include "EkParam.h"
#include "EkParamBox.h"
#include "EkParamMgr.h"
#include "ParamTestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One call that reached the editor or an observer: on which thread, with
// which value.
struct Call {
    QThread* thread;
    QVariant value;
};

class CallLog {
public:
    void Add(const QVariant& value)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back({QThread::currentThread(), value});
    }
    std::vector<Call> Calls() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }
    size_t Size() const { return Calls().size(); }
    // Every call so far was made on the given thread.
    bool AllOn(QThread* thread) const
    {
        for (const Call& call : Calls()) {
            if (call.thread != thread)
                return false;
        }
        return true;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
};

// An editor that writes down the thread of every call the parameter makes.
class ThreadEditor : public EkParamWidget {
public:
    ThreadEditor(CallLog* log, bool* destroyed = nullptr) : EkParamWidget(98), m_log(log), m_destroyed(destroyed) {}
    ~ThreadEditor() override
    {
        if (m_destroyed != nullptr)
            *m_destroyed = true;
    }
    void ShowValue(const QVariant& value) override { m_log->Add(value); }
    void Bind() override { m_log->Add(QVariant(QStringLiteral("bound"))); }

private:
    CallLog* m_log;
    bool* m_destroyed;
};

// An observer with the same record, and the old values it was handed.
struct ObserverLog {
    CallLog calls;
    static void Observe(void* receiver, EkParam*, EkVariant old, int32_t)
    {
        static_cast<ObserverLog*>(receiver)->calls.Add(old);
    }
};

void OnWorker(const std::function<void()>& work)
{
    std::thread worker(work);
    worker.join();
}

// Runs the GUI thread's event loop until `done` holds or the time is up.
bool ProcessEventsUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void ProcessPendingEvents()
{
    QCoreApplication::processEvents();
}

// Counts the queued calls delivered to the application object, which is
// where the parameter model hands its work over, while it lives.
class HandOverCounter : public QObject {
public:
    HandOverCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~HandOverCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};

class GuiThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(QCoreApplication::instance(), nullptr);
        gui = QCoreApplication::instance()->thread();
        ASSERT_EQ(QThread::currentThread(), gui);
        // Nothing of an earlier test waits in the queue.
        ProcessPendingEvents();
        param = std::make_unique<EkParam>("p", "p", "", QVariant(1));
        param->AddWidget(std::make_unique<ThreadEditor>(&editor));
        param->AddObserver(&observer, &ObserverLog::Observe);
        ASSERT_EQ(editor.Size(), 1u);
    }
    void TearDown() override
    {
        param.reset();
        ProcessPendingEvents();
    }

    QVariant LastShown() const { return editor.Calls().back().value; }

    QThread* gui = nullptr;
    // Declared before the parameter, which points at them, so that they
    // outlive it.
    CallLog editor;
    ObserverLog observer;
    std::unique_ptr<EkParam> param;
};

TEST_F(GuiThreadTest, QuietSetOnAWorkerReachesTheEditorOnTheGuiThreadOnly)
{
    QVariant seenByWorker;
    OnWorker([&] {
        param->SetValueQuiet(QVariant(2));
        seenByWorker = param->GetValue();
    });
    EXPECT_EQ(seenByWorker, QVariant(2));
    EXPECT_EQ(param->GetValue(), QVariant(2));
    EXPECT_EQ(editor.Size(), 1u) << "the worker refreshed the editor itself";

    ASSERT_TRUE(ProcessEventsUntil([&] { return editor.Size() == 2; }));
    EXPECT_EQ(LastShown(), QVariant(2));
    EXPECT_TRUE(editor.AllOn(gui));
    EXPECT_EQ(observer.calls.Size(), 0u);
}

TEST_F(GuiThreadTest, SetOnAWorkerTellsEditorsAndObserversOnTheGuiThreadWithTheOldValue)
{
    OnWorker([&] { param->SetValue(QVariant(5)); });
    EXPECT_EQ(param->GetValue(), QVariant(5));
    EXPECT_EQ(editor.Size(), 1u);
    EXPECT_EQ(observer.calls.Size(), 0u);

    ASSERT_TRUE(ProcessEventsUntil([&] { return observer.calls.Size() == 1; }));
    EXPECT_EQ(observer.calls.Calls()[0].value, QVariant(1));
    EXPECT_TRUE(observer.calls.AllOn(gui));
    ASSERT_EQ(editor.Size(), 2u);
    EXPECT_EQ(LastShown(), QVariant(5));
    EXPECT_TRUE(editor.AllOn(gui));
}

TEST_F(GuiThreadTest, SetOnTheGuiThreadRunsEverythingBeforeItReturns)
{
    param->SetValue(QVariant(6));
    EXPECT_EQ(editor.Size(), 2u);
    EXPECT_EQ(observer.calls.Size(), 1u);
    param->SetValueQuiet(QVariant(7));
    EXPECT_EQ(editor.Size(), 3u);
    ProcessPendingEvents();
    EXPECT_EQ(editor.Size(), 3u);
    EXPECT_EQ(observer.calls.Size(), 1u);
}

TEST_F(GuiThreadTest, QuickQuietSetsShowAsOneRefreshOfTheLatestValue)
{
    HandOverCounter handOvers;
    OnWorker([&] {
        for (int i = 2; i <= 1000; ++i)
            param->SetValueQuiet(QVariant(i));
    });
    ASSERT_TRUE(ProcessEventsUntil([&] { return editor.Size() >= 2; }));
    ProcessPendingEvents();
    EXPECT_EQ(editor.Size(), 2u);
    EXPECT_EQ(LastShown(), QVariant(1000));
    EXPECT_TRUE(editor.AllOn(gui));
    EXPECT_EQ(handOvers.count, 1);
}

// A refresh handed over earlier shows what the parameter holds when it runs,
// never the older value the worker wrote.
TEST_F(GuiThreadTest, AHandedOverRefreshDoesNotUndoALaterChangeMadeOnTheGuiThread)
{
    OnWorker([&] { param->SetValueQuiet(QVariant(2)); });
    param->SetValue(QVariant(3));
    EXPECT_EQ(LastShown(), QVariant(3));
    ASSERT_TRUE(ProcessEventsUntil([&] { return editor.Size() == 3; }));
    EXPECT_EQ(LastShown(), QVariant(3));
    EXPECT_EQ(param->GetValue(), QVariant(3));
}

TEST_F(GuiThreadTest, AParameterGoneBeforeTheHandedOverCallRunsIsSkipped)
{
    bool editorGone = false;
    auto doomed = std::make_unique<EkParam>("q", "q", "", QVariant(1));
    CallLog doomedEditor;
    doomed->AddWidget(std::make_unique<ThreadEditor>(&doomedEditor, &editorGone));
    ObserverLog doomedObserver;
    doomed->AddObserver(&doomedObserver, &ObserverLog::Observe);
    OnWorker([&] {
        doomed->SetValueQuiet(QVariant(2));
        doomed->SetValue(QVariant(3));
    });
    doomed.reset();
    EXPECT_TRUE(editorGone);
    ProcessPendingEvents();
    EXPECT_EQ(doomedEditor.Size(), 1u);
    EXPECT_EQ(doomedObserver.calls.Size(), 0u);
}

// The path a reply or a dialog's handler takes: a defined parameter set on a
// worker reaches the boxes' handlers through the manager on the GUI thread.
TEST(GuiThreadBoxTest, BoxHandlersHearAWorkersChangeOnTheGuiThread)
{
    QThread* gui = QCoreApplication::instance()->thread();
    CallLog heard;
    EkParamMgr mgr(0);
    EkParam* speed = AddDefinedParam(mgr, "print.speed", QVariant(10));
    std::shared_ptr<EkParamBox> box = mgr.CreateParamBox();
    ASSERT_EQ(box->AddParam("print.speed"), speed);
    const EkParamChangedHandler handler = [](void* receiver, EkParam*, EkVariant old) {
        static_cast<CallLog*>(receiver)->Add(old);
    };
    box->AddHandler(&heard, handler);

    OnWorker([&] { speed->SetValue(QVariant(20)); });
    EXPECT_EQ(heard.Size(), 0u);
    ASSERT_TRUE(ProcessEventsUntil([&] { return heard.Size() == 1; }));
    EXPECT_EQ(heard.Calls()[0].value, QVariant(10));
    EXPECT_TRUE(heard.AllOn(gui));
    box->RemoveHandler(&heard, handler);
}

// Temporary parameters have neither editors nor observers: a worker's writes
// hand nothing to the GUI thread.
TEST(GuiThreadTempTest, TemporaryParametersHandNothingOver)
{
    EkParamMgr mgr(0);
    HandOverCounter handOvers;
    OnWorker([&] {
        for (int i = 0; i < 100; ++i)
            mgr.SetTempValue("tmp.xCurrentPos", QVariant(i));
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(handOvers.count, 0);
    QVariant value;
    ASSERT_TRUE(mgr.CopyTempParamValue("tmp.xCurrentPos", &value));
    EXPECT_EQ(value, QVariant(99));
}

} // namespace
