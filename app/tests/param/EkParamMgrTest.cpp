/*
 * Tests EkParamMgr as the owner of defined parameters in numbered boxes, of temporary parameters,
 * of stores and of the serializer. A change to a parameter in the current box travels from the
 * parameter to the manager, on to the EkParamBox objects that watch its uid, and from there to
 * their handlers. Much of the code checks that this path survives handlers that remove themselves,
 * destroy their box or set another parameter halfway through. A dialog hears a change once its box
 * has both the uid, through AddParam or a Bind call, and the handler.
 */
#include "EkParamBox.h"
#include "EkParamMgr.h"
#include "EkParamSerialize/EkParamSerialize.h"
#include "EkParamWarehouse/EkParamWarehouse.h"
#include "ParamTestUtil.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSpinBox>

namespace {

// A dialog's handler: remembers which parameter changed and from what.
struct Dialog {
    // The constructor below suppresses the implicit default one, which the arrays of Dialog and
    // the plain locals need.
    Dialog() = default;
    Dialog(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    // Shared by several dialogs to record the order of calls between them; null when a test looks
    // at heard alone.
    std::vector<std::string>* log = nullptr;
    std::string name;
    std::vector<std::pair<std::string, QVariant>> heard;
    // When set, the handler takes itself off this box during its first call.
    EkParamBox* dropFrom = nullptr;
};

// Handlers are registered and removed as a pair of receiver and function, so RemoveHandler has to
// be given the same two values as AddHandler.
void OnChanged(void* receiver, EkParam* sender, EkVariant oldValue)
{
    auto* d = static_cast<Dialog*>(receiver);
    d->heard.emplace_back(sender->GetUid(), oldValue);
    if (d->log != nullptr)
        d->log->push_back(d->name);
    if (d->dropFrom != nullptr)
        d->dropFrom->RemoveHandler(d, &OnChanged);
}

class ParamMgrTest : public ::testing::Test {
protected:
    // A new manager for each test, so uids such as print.mode can be reused without clashing.
    EkParamMgr mgr{0};
};

TEST_F(ParamMgrTest, TemporaryParameterIsCreatedOnceAndKeepsItsFirstValue)
{
    MessageCapture capture;
    EXPECT_TRUE(mgr.CreateTempParam("tmp.board.id", QVariant(12)));
    EkParam* param = mgr.FindTempParam("tmp.board.id");
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(param->Title, "tmp.board.id");
    EXPECT_EQ(param->Remark, "TempParam");
    EXPECT_EQ(param->m_boxIndex, 0);
    // The manager does not observe temporary parameters, so their changes never reach a box.
    EXPECT_EQ(param->ObserverCount(), 0u);
    EXPECT_TRUE(capture.Messages().empty());

    EXPECT_FALSE(mgr.CreateTempParam(std::string("tmp.board.id"), QVariant(13)));
    // The refused create leaves the first object in place, so the pointer taken above still works
    // and the value is 12, not 13.
    EXPECT_EQ(param->GetValue(), QVariant(12));
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].first, QtCriticalMsg);
    EXPECT_EQ(capture.Messages()[0].second, "ParamMgr CreateParam failed 'tmp.board.id'");

    // Defined and temporary parameters never see each other.
    EXPECT_EQ(mgr.FindParam("tmp.board.id"), nullptr);
}

TEST_F(ParamMgrTest, OnlyCurrentBoxChangesReachTheListeners)
{
    AddDefinedParam(mgr, "print.resolution", QVariant(600));
    mgr.CloneBox(1);
    mgr.CreateTempParam("tmp.x", QVariant(1));
    std::shared_ptr<EkParamBox> box = mgr.CreateParamBox();
    Dialog dialog;
    ASSERT_NE(box->AddParam("print.resolution"), nullptr);
    box->AddHandler(&dialog, &OnChanged);

    mgr.FindParam("print.resolution")->SetValue(QVariant(1200));
    ASSERT_EQ(dialog.heard.size(), 1u);
    EXPECT_EQ(dialog.heard[0].first, "print.resolution");
    EXPECT_EQ(dialog.heard[0].second, QVariant(600));

    // These three writes change a value and must still stay silent: one is in another box, one is
    // temporary and one is quiet. The count therefore stays at the single call from above.
    mgr.FindParamInBox("print.resolution", 1)->SetValue(QVariant(300));
    mgr.FindTempParam("tmp.x")->SetValue(QVariant(2));
    mgr.FindParam("print.resolution")->SetValueQuiet(QVariant(2400));
    EXPECT_EQ(dialog.heard.size(), 1u);
}

TEST_F(ParamMgrTest, CloneCopiesTheCurrentBoxOnce)
{
    AddDefinedParam(mgr, "align.step.base", QVariant(10));
    AddDefinedParam(mgr, "print.mode", QVariant(2));
    // Present so that the size check below can tell: the clone must hold the two defined
    // parameters and not this one.
    mgr.CreateTempParam("tmp.not.cloned", QVariant(1));

    mgr.CloneBox(1);
    EkParam* clone = mgr.FindParamInBox("align.step.base", 1);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, mgr.FindParam("align.step.base"));
    EXPECT_EQ(clone->m_boxIndex, 1);
    EXPECT_EQ(clone->GetValue(), QVariant(10));
    // The clone is observed from the start, although a plain copy of an EkParam has no observers.
    EXPECT_EQ(clone->ObserverCount(), 1u);
    EXPECT_EQ(mgr.PeekBoxParams(1).size(), 2u);

    // With the source now at 11, a second clone that overwrote the box would show up as a new
    // pointer or as the value 11.
    mgr.FindParam("align.step.base")->SetValue(QVariant(11));
    mgr.CloneBox(1);
    EXPECT_EQ(mgr.FindParamInBox("align.step.base", 1), clone);
    EXPECT_EQ(clone->GetValue(), QVariant(10));
}

TEST_F(ParamMgrTest, LookupInAnAbsentBoxLeavesItEmptyAndBlocksALaterClone)
{
    AddDefinedParam(mgr, "print.mode", QVariant(2));
    EXPECT_TRUE(mgr.PeekBoxParams(5).empty());
    // Absent boxes share one empty map, so equal addresses mean that neither box exists. Looking
    // with PeekBoxParams creates nothing.
    EXPECT_EQ(&mgr.PeekBoxParams(5), &mgr.PeekBoxParams(6));
    // Unlike PeekBoxParams, this lookup leaves an empty box 5 behind. CloneBox then takes the box
    // as present and copies nothing into it, which is why the addresses differ at the end.
    EXPECT_EQ(mgr.FindParamInBox("print.mode", 5), nullptr);
    mgr.CloneBox(5);
    EXPECT_TRUE(mgr.PeekBoxParams(5).empty());
    EXPECT_NE(&mgr.PeekBoxParams(5), &mgr.PeekBoxParams(6));
}

TEST_F(ParamMgrTest, CommandsWithoutASerializerFailAndCreateNoBox)
{
    EXPECT_FALSE(mgr.SetSerializeType(3));
    EXPECT_EQ(mgr.GetSerializer(), nullptr);
    EXPECT_EQ(mgr.CreateSerializer(0), nullptr);
    // The board id has a value of its own even with no serializer installed.
    EXPECT_EQ(mgr.GetBoardId(), 1001);

    EkParamCmdInfo info;
    // A failed command must not leave an empty box 7 behind, since a later CloneBox(7) would then
    // copy nothing. The shared empty map at the end proves that no box was made.
    EXPECT_FALSE(mgr.SerializeCommand("PrintParams.Read.Send", info, 7));
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(mgr.SerializeCommandById(1, bytes, 7));
    EXPECT_FALSE(mgr.GetCommandInfo("PrintParams.Read.Send", info));
    EXPECT_TRUE(mgr.PeekBoxParams(7).empty());
    EXPECT_EQ(&mgr.PeekBoxParams(7), &mgr.PeekBoxParams(8));
}

TEST_F(ParamMgrTest, RefusedSerializerTypeKeepsTheInstalledOne)
{
    MessageCapture capture; // the tables are not here; the serializer says so
    mgr.SetSerializeType(2);
    // Holding this reference keeps the object alive, so a new serializer could not turn up at the
    // same address and pass for the old one.
    const std::shared_ptr<EkParamSerialize> installed = mgr.GetSerializer();
    ASSERT_NE(installed, nullptr);
    EXPECT_FALSE(mgr.SetSerializeType(3));
    EXPECT_EQ(mgr.GetSerializer(), installed);
    // For a refused type the caller gets the installed serializer back, and null only if there is
    // none, as the test above shows for type 0.
    EXPECT_EQ(mgr.CreateSerializer(3), installed);
}

// A store that records what the manager hands it. It shares the flag that
// tells of its destruction: a store the manager keeps outlives the test body.
class RecordingStore : public EkParamWarehouse {
public:
    RecordingStore(std::string name, std::shared_ptr<bool> destroyed)
        : EkParamWarehouse(std::move(name)), m_destroyed(std::move(destroyed))
    {
    }
    ~RecordingStore() override { *m_destroyed = true; }
    bool SaveTo(const std::string& path, const EkParamBoxMap& boxes) override
    {
        lastPath = path;
        boxesSeen = boxes.size();
        return true;
    }
    bool LoadFrom(const std::string& path, EkParamBoxMap& boxes) override
    {
        lastPath = path;
        // Uses find and count instead of operator[], which would add an empty box or a null
        // parameter to the manager's own map.
        auto it = boxes.find(0);
        if (it == boxes.end() || it->second.count("print.mode") == 0)
            return false;
        // A quiet set refreshes editors but tells no observers, so loading does not set off the
        // dialogs' handlers.
        it->second["print.mode"]->SetValueQuiet(QVariant(9));
        return true;
    }
    std::string lastPath;
    size_t boxesSeen = 0;

private:
    std::shared_ptr<bool> m_destroyed;
};

TEST_F(ParamMgrTest, StoresAreFoundByNameAndDuplicatesRefused)
{
    auto firstGone = std::make_shared<bool>(false);
    auto duplicateGone = std::make_shared<bool>(false);
    auto namelessGone = std::make_shared<bool>(false);
    auto store = std::make_unique<RecordingStore>("Test", firstGone);
    // Taken before the move below; it stays valid because the manager owns the accepted store
    // until the fixture is destroyed.
    RecordingStore* raw = store.get();
    EXPECT_TRUE(mgr.AddWarehouse(std::move(store)));
    EXPECT_FALSE(mgr.AddWarehouse(std::make_unique<RecordingStore>("Test", duplicateGone)));
    EXPECT_FALSE(mgr.AddWarehouse(std::make_unique<RecordingStore>("", namelessGone)));
    // AddWarehouse takes ownership even when it refuses, so a rejected store is already destroyed
    // when the call returns.
    EXPECT_TRUE(*duplicateGone);
    EXPECT_TRUE(*namelessGone);
    EXPECT_FALSE(*firstGone);

    std::string location = "somewhere.json";
    EXPECT_FALSE(mgr.LoadFromWarehouse("Nowhere", location));
    EXPECT_FALSE(mgr.SaveToWarehouse("Nowhere", location));

    AddDefinedParam(mgr, "print.mode", QVariant(2));
    mgr.CloneBox(1);
    mgr.CreateTempParam("tmp.only", QVariant(1));
    EXPECT_TRUE(mgr.SaveToWarehouse("Test", location));
    EXPECT_EQ(raw->lastPath, "somewhere.json");
    // Boxes 0 and 1; temporary parameters are not part of what a store is given.
    EXPECT_EQ(raw->boxesSeen, 2u);

    std::shared_ptr<EkParamBox> box = mgr.CreateParamBox();
    Dialog dialog;
    box->AddParam("print.mode");
    box->AddHandler(&dialog, &OnChanged);
    EXPECT_TRUE(mgr.LoadFromWarehouse("Test", location));
    EXPECT_EQ(mgr.FindParam("print.mode")->GetValue(), QVariant(9));
    EXPECT_TRUE(dialog.heard.empty());
}

TEST(ParamWarehouseTest, StoreWithoutANameIsCalledAfterItsClass)
{
    struct Unnamed : EkParamWarehouse {
        bool SaveTo(const std::string&, const EkParamBoxMap&) override { return false; }
        bool LoadFrom(const std::string&, EkParamBoxMap&) override { return false; }
    };
    // The default is the base class's name, not the derived one. Two stores that both keep it
    // would clash, and AddWarehouse would refuse the second.
    EXPECT_EQ(Unnamed().GetName(), "EkParamWarehouse");
}

TEST_F(ParamMgrTest, BoxBindsOneUidToTwoWidgetsAndWatchesItOnce)
{
    AddDefinedParam(mgr, "print.pass", QVariant(4), 0)->m_maxValue = 64;
    mgr.FindParam("print.pass")->m_minValue = 1;
    std::shared_ptr<EkParamBox> box = mgr.CreateParamBox();
    QSpinBox spin;
    QLineEdit edit;
    EXPECT_TRUE(box->BindSpinBox("print.pass", &spin));
    EXPECT_TRUE(box->BindLineEdit("print.pass", &edit));
    // Two widgets share one watch on the uid; a second watch could make the dialog hear a single
    // change twice.
    EXPECT_EQ(box->WatchedCount(), 1u);
    EXPECT_EQ(mgr.FindParam("print.pass")->WidgetCount(), 2u);
    Dialog dialog;
    box->AddHandler(&dialog, &OnChanged);

    // The spin box writes 8 to the parameter, which refreshes the line edit as the other editor
    // and then tells the box once.
    spin.setValue(8);
    EXPECT_EQ(edit.text(), QString("8"));
    EXPECT_EQ(dialog.heard.size(), 1u);

    // A failed bind must not leave a watch behind for the unknown uid.
    EXPECT_FALSE(box->BindSpinBox("no.such.uid", &spin));
    EXPECT_EQ(box->WatchedCount(), 1u);
    EXPECT_FALSE(box->IsWatched("no.such.uid"));
}

TEST_F(ParamMgrTest, BoxesAreToldInAddressOrderAndStopWhenDestroyed)
{
    EkParam* param = AddDefinedParam(mgr, "print.mode", QVariant(1));
    std::vector<std::string> log;
    Dialog dialogs[2];
    dialogs[0] = Dialog{&log, "first"};
    dialogs[1] = Dialog{&log, "second"};
    auto boxA = mgr.CreateParamBox();
    auto boxB = mgr.CreateParamBox();
    // Heap addresses differ from run to run, so the boxes are sorted here instead of assuming that
    // boxA is the lower one. std::less gives a total order even for pointers to unrelated objects,
    // which a plain < does not promise.
    EkParamBox* lower = std::min(boxA.get(), boxB.get(), std::less<EkParamBox*>());
    EkParamBox* higher = lower == boxA.get() ? boxB.get() : boxA.get();
    // The higher box is set up first, so calling the boxes in order of registration would log
    // "second" before "first".
    higher->AddParam("print.mode");
    higher->AddHandler(&dialogs[1], &OnChanged);
    lower->AddParam("print.mode");
    lower->AddHandler(&dialogs[0], &OnChanged);

    param->SetValue(QVariant(2));
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));

    // The widget bound through a destroyed box keeps editing its parameter.
    QSpinBox spin;
    ASSERT_TRUE(higher->BindSpinBox("print.mode", &spin));
    // The box must be destroyed through the pointer that owns it. After this, higher dangles and
    // must not be used.
    if (higher == boxA.get())
        boxA.reset();
    else
        boxB.reset();
    log.clear();
    spin.setValue(5);
    // The binding belongs to the parameter and not to the box, so the edit still arrives while the
    // destroyed box's dialog hears nothing.
    EXPECT_EQ(param->GetValue(), QVariant(5));
    EXPECT_EQ(log, std::vector<std::string>{"first"});
}

TEST_F(ParamMgrTest, HandlerMayRemoveItselfWhileTheBoxCallsIt)
{
    EkParam* param = AddDefinedParam(mgr, "print.mode", QVariant(1));
    auto box = mgr.CreateParamBox();
    box->AddParam("print.mode");
    std::vector<std::string> log;
    Dialog dialogs[2];
    dialogs[0] = Dialog{&log, "a"};
    dialogs[1] = Dialog{&log, "b"};
    // The first dialog has the lower address and so is called first. It leaves during the change
    // to 2, "b" must still be called in that same walk, and the change to 3 reaches "b" alone,
    // which gives a, b, b.
    dialogs[0].dropFrom = box.get();
    box->AddHandler(&dialogs[0], &OnChanged);
    box->AddHandler(&dialogs[1], &OnChanged);

    param->SetValue(QVariant(2));
    param->SetValue(QVariant(3));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "b"}));
}

// A dialog that closes on a change drops its box from inside the box's own
// walk; the box's later handlers must not run, and other boxes still hear it.
TEST_F(ParamMgrTest, HandlerThatDropsItsOwnBoxEndsOnlyThatBoxsWalk)
{
    EkParam* param = AddDefinedParam(mgr, "print.mode", QVariant(1));
    // The member order matters: laterCalls lies behind box, so its address is higher than that of
    // the struct itself and its handler comes second.
    struct Closing {
        std::shared_ptr<EkParamBox> box;
        int laterCalls = 0;
    } closing{mgr.CreateParamBox()};
    closing.box->AddParam("print.mode");
    // The dropping handler's receiver is the lower address, so it runs first.
    closing.box->AddHandler(&closing, [](void* r, EkParam*, EkVariant) { static_cast<Closing*>(r)->box.reset(); });
    closing.box->AddHandler(&closing.laterCalls, [](void* r, EkParam*, EkVariant) { ++*static_cast<int*>(r); });

    auto keeper = mgr.CreateParamBox();
    keeper->AddParam("print.mode");
    Dialog dialog;
    keeper->AddHandler(&dialog, &OnChanged);

    param->SetValue(QVariant(2));
    EXPECT_EQ(closing.box, nullptr);
    EXPECT_EQ(closing.laterCalls, 0);
    EXPECT_EQ(dialog.heard.size(), 1u);

    // The dropped box must have left the manager's list, or this change would run into a destroyed
    // object.
    param->SetValue(QVariant(3));
    EXPECT_EQ(dialog.heard.size(), 2u);

    // Dropped from a nested walk of the same box: the outer walk stops too.
    EkParam* count = AddDefinedParam(mgr, "curr.board.head.count", QVariant(0));
    struct Nested {
        std::shared_ptr<EkParamBox> box;
        EkParam* count;
        int laterCalls = 0;
    } nested{mgr.CreateParamBox(), count};
    nested.box->AddParam("print.mode");
    nested.box->AddParam("curr.board.head.count");
    // Setting print.mode makes this handler set the count, which starts a second walk of the same
    // box inside the first. The inner call destroys the box, so both walks have to stop before
    // they reach the second handler.
    nested.box->AddHandler(&nested, [](void* r, EkParam* sender, EkVariant) {
        auto* n = static_cast<Nested*>(r);
        if (sender->GetUid() == "print.mode")
            n->count->SetValue(QVariant(4));
        else
            n->box.reset();
    });
    nested.box->AddHandler(&nested.laterCalls, [](void* r, EkParam*, EkVariant) { ++*static_cast<int*>(r); });
    param->SetValue(QVariant(4));
    EXPECT_EQ(nested.box, nullptr);
    EXPECT_EQ(nested.laterCalls, 0);
    // The keeper box watches print.mode but not the count, so the two changes add one call to the
    // earlier two.
    EXPECT_EQ(dialog.heard.size(), 3u);
}

TEST_F(ParamMgrTest, HandlerThatSetsAnotherParameterFinishesThatChangeFirst)
{
    EkParam* head = AddDefinedParam(mgr, "print.head.sel", QVariant(0));
    EkParam* count = AddDefinedParam(mgr, "curr.board.head.count", QVariant(0));
    auto box = mgr.CreateParamBox();
    box->AddParam("print.head.sel");
    box->AddParam("curr.board.head.count");

    struct Chain {
        EkParam* count;
        std::vector<std::string> order;
    } chain{count, {}};
    box->AddHandler(&chain, [](void* r, EkParam* sender, EkVariant) {
        auto* c = static_cast<Chain*>(r);
        c->order.push_back("enter " + sender->GetUid());
        // 4 differs from the initial 0, so this is a real change and calls the handler again
        // before SetValue returns. The inner call has another sender, so the nesting ends after
        // one level.
        if (sender->GetUid() == "print.head.sel")
            c->count->SetValue(QVariant(4));
        c->order.push_back("leave " + sender->GetUid());
    });

    head->SetValue(QVariant(1));
    // The inner enter and leave lie between the outer pair; putting the nested change in a queue
    // would place them after it.
    EXPECT_EQ(chain.order, (std::vector<std::string>{"enter print.head.sel", "enter curr.board.head.count",
                                                     "leave curr.board.head.count", "leave print.head.sel"}));
}

} // namespace
