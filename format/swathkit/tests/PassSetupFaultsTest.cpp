// Every resource the set-up acquires is made to fail in turn: the caller gets
// a null handle or false with the error code, the operator the box the
// failure calls for, and the handle works again once resources are back.
// Nothing leaks (LeakSanitizer) and the process goes on.
#include "PassTestJob.h"
#include "swathkit/PassHandle.h"
#include "swathkit/SetupFaults.h"

#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using swathkit::SetupResource;

struct Box {
    std::string title;
    std::string text;
    bool operator==(const Box& o) const { return title == o.title && text == o.text; }
};

std::ostream& operator<<(std::ostream& os, const Box& b)
{
    return os << "[" << b.title << "] " << b.text;
}

class PassSetupFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::setMessageBoxSink([this](const std::string& title, const std::string& text, plat::MessageIcon) {
            boxes.push_back({title, text});
        });
    }
    void TearDown() override
    {
        swathkit::failSetupAt(-1);
        plat::setMessageBoxSink({});
    }

    std::vector<Box> boxes;
};

const Box kNoMemory{"Error", "Not enough memory is available!"};
const Box kFlagsFailed{"致命错误Fatal Error", "内存申请失败\nMemory allocate Failed"};
const Box kEventFailed{"致命错误Fatal Error", "事件注册失败\nCreate Event Failed"};
const Box kThreadFailed{"Error", "format线程开启失败!\nStart format thread failed!"};

// The order Pass_Create acquires in: the handle, each ring's two events and
// ended flag, then the stop flag and the done count.
TEST_F(PassSetupFaults, CreateFailsAtEveryStepWithoutEndingTheProcess)
{
    struct Step {
        SetupResource what;
        std::vector<Box> boxes;
    };
    const std::vector<Step> steps = {
        {SetupResource::Memory, {kNoMemory}},  {SetupResource::Event, {}},       {SetupResource::Event, {}},
        {SetupResource::Flag, {}},             {SetupResource::Event, {}},       {SetupResource::Event, {}},
        {SetupResource::Flag, {}},             {SetupResource::Flag, {kFlagsFailed}},
        {SetupResource::Flag, {kFlagsFailed}},
    };
    for (int n = 0; n < static_cast<int>(steps.size()); ++n) {
        boxes.clear();
        swathkit::failSetupAt(n);
        EXPECT_EQ(Pass_Create(), nullptr) << "step " << n;
        EXPECT_EQ(swathkit::lastFailedSetup(), steps[n].what) << "step " << n;
        EXPECT_EQ(boxes, steps[n].boxes) << "step " << n;
    }
    swathkit::failSetupAt(static_cast<int>(steps.size()));
    PassHandle* h = Pass_Create();
    EXPECT_NE(h, nullptr);
    Pass_Delete(h);
}

// Pass_Open, two workers: ring slots and buffers, then the line table, the
// worker array, each worker and its event, then the threads. Each failure is
// told to the caller; then the same handle opens and runs a job.
TEST_F(PassSetupFaults, OpenFailsAtEveryStepAndTheHandleRecovers)
{
    PassHandle* h = Pass_Create();
    ASSERT_NE(h, nullptr);
    const auto open = [&](int32_t* code, bool keep) {
        return Pass_Open(h, code, passtest::kLineBytes, 128, 2, 2, 1, 2, 2, passtest::recordingCallback, nullptr,
                         false, keep);
    };
    int failures = 0;
    int workerFailures = 0;
    for (int n = 0;; ++n) {
        boxes.clear();
        swathkit::failSetupAt(n);
        int32_t code = -7;
        if (open(&code, false))
            break;
        ++failures;
        const SetupResource what = swathkit::lastFailedSetup();
        SCOPED_TRACE("step " + std::to_string(n));
        switch (what) {
        case SetupResource::Flag:
            EXPECT_EQ(code, 1);
            EXPECT_TRUE(boxes.empty());
            break;
        case SetupResource::Memory:
            EXPECT_EQ(boxes, std::vector<Box>{kNoMemory});
            // The rings' memory is refused with 1, the workers' with 0.
            EXPECT_TRUE(code == 1 || code == 0) << code;
            workerFailures += code == 0;
            break;
        case SetupResource::Event:
            EXPECT_EQ(code, 0);
            EXPECT_EQ(boxes, std::vector<Box>{kEventFailed});
            break;
        case SetupResource::Thread:
            EXPECT_EQ(code, 0);
            EXPECT_EQ(boxes, std::vector<Box>{kThreadFailed});
            break;
        }
        // Nothing is left running or half made: the handle is closed.
        EXPECT_EQ(h->workerCount, 0);
        EXPECT_EQ(h->inputRing.slotCount(), 0);
        swathkit::failSetupAt(-1);
        ASSERT_TRUE(open(&code, false));
        const auto result = passtest::runJob(h, 4, passtest::kLineBytes, 128);
        EXPECT_TRUE(result.outputEnded);
        EXPECT_EQ(result.passes.size(), 4u);
        ASSERT_LT(n, 100) << "the set-up never succeeded";
    }
    // In the input ring 3 slots, the output ring 2: five flags and five
    // buffers and two slot arrays; line table, workers array, two workers
    // with two events; two threads.
    EXPECT_EQ(failures, 2 + 10 + 2 + 2 + 2 + 2);
    EXPECT_EQ(workerFailures, 4);
    Pass_Delete(h);
}

// A thread that does not start on a reopen with kept buffers: the workers
// already running are stopped, the kept records stay and serve the next open.
TEST_F(PassSetupFaults, ThreadFailureOnKeptReopen)
{
    PassHandle* h = Pass_Create();
    int32_t code = -7;
    ASSERT_TRUE(Pass_Open(h, &code, 64, 128, 2, 2, 1, 2, 2, passtest::recordingCallback, nullptr, false, false));
    Pass_Close(h, true);
    swathkit::failSetupAt(1); // worker 0's thread starts, worker 1's does not
    EXPECT_FALSE(Pass_Open(h, &code, 64, 128, 2, 2, 1, 2, 2, passtest::recordingCallback, nullptr, false, true));
    EXPECT_EQ(swathkit::lastFailedSetup(), SetupResource::Thread);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(boxes, std::vector<Box>{kThreadFailed});
    swathkit::failSetupAt(-1);
    ASSERT_TRUE(Pass_Open(h, &code, 64, 128, 2, 2, 1, 2, 2, passtest::recordingCallback, nullptr, false, true));
    EXPECT_EQ(passtest::runJob(h, 4, 64, 128).passes.size(), 4u);
    Pass_Delete(h);
}

} // namespace
