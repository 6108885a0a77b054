// The calibration page's corrections: what each save and calculation
// stores in the alignment parameters, when the parameters go to the board
// (counted at the parameter link) and which message the operator sees.
#include "AlignTestEnv.h"

#include "AlignDialog.h"
#include "EkJobGate.h"
#include "EkParaSetter.h"
#include "EkStartupTables.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>

#include <filesystem>

namespace {

using namespace aligntest;
using Boxes = std::vector<std::string>;

const char* const kSaved = "提示|保存成功";
const char* const kFailed = "警告|保存参数失败";
const char* const kTipsFailed = "警告|保存失败";

class AlignSave : public ::testing::Test {
protected:
    void Prepare(int heads, const Documents& docs = Documents())
    {
        m_env.SetUp(heads, docs);
        if (HasFatalFailure())
            return;
        m_page = std::make_unique<AlignDialog>();
    }
    // Shows the page (which refreshes it) and forgets what that did.
    void Show()
    {
        m_page->show();
        ASSERT_TRUE(m_page->isVisible());
        m_boxes.Take();
        m_env.link.exchanges.clear();
    }
    void TearDown() override
    {
        m_page.reset();
        m_env.TearDown();
    }

    template <typename T>
    T* Child(const char* name)
    {
        T* child = m_page->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    void Click(const char* name) { Child<QPushButton>(name)->click(); }
    QSpinBox* SpinAt(const char* grid, int head)
    {
        QLayoutItem* item = Child<QGridLayout>(grid)->itemAtPosition(head / 2, head % 2);
        return item ? qobject_cast<QSpinBox*>(item->layout()->itemAt(1)->widget()) : nullptr;
    }
    void PressUnlock()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_U, Qt::ControlModifier);
        QApplication::sendEvent(m_page.get(), &press);
    }
    void ChoosePaper(int paper)
    {
        auto* combo = Child<QComboBox>("cbxPaperType");
        combo->setCurrentIndex(combo->findData(paper));
    }

    AlignEnv m_env;
    BoxWatcher m_boxes;
    std::unique_ptr<AlignDialog> m_page;
};

TEST_F(AlignSave, PaperTypeSwitchMakesItsValuesActiveAndSendsThemOnce)
{
    Prepare(4);
    AlignEnv::SetInt16s("align.step.dir", {3, 4, 0, 0, 7, 8});
    AlignEnv::SetInt32s("align.step.base", {100, 0, 250});
    // Hidden, as after the operator left the page.
    ChoosePaper(2);
    EXPECT_EQ(Head(GetParamInt16Array("align.step.dir"), 6), (std::vector<int16_t>{7, 8, 0, 0, 7, 8}));
    EXPECT_EQ(Head(GetParamInt32Array("align.step.base"), 3), (std::vector<int32_t>{250, 0, 250}));
    EXPECT_EQ(m_env.link.Writes(0), 1);
    EXPECT_EQ(m_env.link.exchanges.size(), 1u);
    EXPECT_EQ(m_boxes.Take(), (Boxes{kSaved}));
    EXPECT_EQ(Child<QSpinBox>("TWaySpinBox")->value(), 7);
    EXPECT_EQ(Child<QSpinBox>("stepSpinBox")->value(), 250);
}

// The paper type and the cover dots are read by a running job, and a paper
// type switch sends the alignment block: while a job runs both edits are
// refused and the page shows the stored value again. Showing the page then
// reloads no print mode either (a pattern's worker reads it meanwhile).
TEST_F(AlignSave, UnderAJobPaperTypeAndCoverDotsAreRefusedAndShowingReloadsNoPrintMode)
{
    Prepare(4);
    AlignEnv::SetInt16s("align.step.dir", {3, 4, 0, 0, 7, 8});
    AlignEnv::SetInt32s("align.step.base", {100, 0, 250});
    Show();
    const int paper = GetParamInt("print.paper.type");
    ASSERT_NE(paper, 2);
    QAbstractItemModel* cover = Child<QTableView>("tableView_2")->model();
    ASSERT_NE(cover, nullptr);
    const QVariant coverValue = GetParamValue("head.cover.dots");
    const QVariant coverCell = cover->data(cover->index(0, 0));
    ASSERT_NE(coverCell.toInt(), 77);

    bool printing = true;
    EkJobGate::SetActiveTest([&printing] { return printing; });
    // The print mode's hooks, counting the reloads while the test runs; the
    // plain ones (as the print mode installs them) once it ends.
    int reloads = 0;
    auto hooks = [](int* counter) {
        EkPrintMod* mod = EkPrintMod::GetInstance();
        EkParaSetter::SetPrintModeHooks({[mod, counter] {
                                             if (counter != nullptr)
                                                 ++*counter;
                                             return mod->Load(false);
                                         },
                                         [mod] { return mod->GetHeadColorEffectYCoverRange(); },
                                         [mod] { return mod->GetHeadCount(); }});
    };
    hooks(&reloads);
    struct Restore {
        std::function<void(int*)> hooks;
        ~Restore()
        {
            EkJobGate::SetActiveTest({});
            hooks(nullptr);
        }
    } restore{hooks};

    const Boxes refused{"警告|正在打印，请先结束打印。"};
    ChoosePaper(2);
    EXPECT_EQ(m_boxes.Take(), refused);
    EXPECT_EQ(GetParamInt("print.paper.type"), paper);
    EXPECT_EQ(Child<QComboBox>("cbxPaperType")->currentData().toInt(), paper);
    EXPECT_EQ(Head(GetParamInt16Array("align.step.dir"), 2), (std::vector<int16_t>{3, 4}));
    EXPECT_EQ(Head(GetParamInt32Array("align.step.base"), 1), (std::vector<int32_t>{100}));

    ASSERT_TRUE(cover->setData(cover->index(0, 0), 77));
    EXPECT_EQ(m_boxes.Take(), refused);
    EXPECT_EQ(GetParamValue("head.cover.dots"), coverValue);
    EXPECT_EQ(cover->data(cover->index(0, 0)), coverCell);
    EXPECT_TRUE(m_env.link.exchanges.empty()) << "the alignment block went out under the job";

    m_page->hide();
    m_page->show();
    EXPECT_EQ(reloads, 0) << "showing the page reloaded the print mode under the job";
    EXPECT_TRUE(m_boxes.Take().empty());
    EXPECT_TRUE(m_env.link.exchanges.empty());

    // Once the job has ended the page works as before.
    printing = false;
    m_page->hide();
    m_page->show();
    EXPECT_GE(reloads, 1);
    m_boxes.Take();
    ChoosePaper(2);
    EXPECT_EQ(Head(GetParamInt16Array("align.step.dir"), 2), (std::vector<int16_t>{7, 8}));
    EXPECT_EQ(m_env.link.Writes(0), 1);
}

// Showing the page picks the paper type whose stored values are the active
// ones; under a job it picks none (the choice would set the paper type and
// send the alignment block the job reads), and asks nothing of the operator.
TEST_F(AlignSave, ShowingThePageUnderAJobPicksNoPaperType)
{
    Prepare(4);
    AlignEnv::SetInt16s("align.step.dir", {3, 4, 0, 0, 7, 8});
    AlignEnv::SetInt32s("align.step.base", {100, 0, 250});
    // Hidden, paper type 2 is chosen; then the active values become paper
    // type 0's again, so that a refresh would pick paper type 0.
    ChoosePaper(2);
    ASSERT_EQ(GetParamInt("print.paper.type"), 2);
    AlignEnv::SetInt16s("align.step.dir", {3, 4, 0, 0, 7, 8});
    AlignEnv::SetInt32s("align.step.base", {100, 0, 250});
    m_boxes.Take();
    m_env.link.exchanges.clear();

    bool printing = true;
    EkJobGate::SetActiveTest([&printing] { return printing; });
    struct Restore {
        ~Restore() { EkJobGate::SetActiveTest({}); }
    } restore;
    m_page->show();
    EXPECT_EQ(GetParamInt("print.paper.type"), 2);
    EXPECT_EQ(Child<QComboBox>("cbxPaperType")->currentData().toInt(), 2);
    EXPECT_EQ(Head(GetParamInt16Array("align.step.dir"), 2), (std::vector<int16_t>{3, 4}));
    EXPECT_EQ(Head(GetParamInt32Array("align.step.base"), 1), (std::vector<int32_t>{100}));
    EXPECT_TRUE(m_boxes.Take().empty());
    EXPECT_TRUE(m_env.link.exchanges.empty()) << "the alignment block went out under the job";

    // The job over, showing the page picks paper type 0.
    printing = false;
    m_page->hide();
    m_page->show();
    EXPECT_EQ(GetParamInt("print.paper.type"), 0);
    EXPECT_EQ(Child<QComboBox>("cbxPaperType")->currentData().toInt(), 0);
}

TEST_F(AlignSave, PaperTypeSwitchOutsideTheListsWarnsAndStoresNothing)
{
    const struct {
        int speed;
        int paper;
        std::vector<int32_t> base;
    } cases[] = {
        {2, 1, {100, 200}},  // print speed 2 has no bidirectional entries
        {0, 3, {100, 200}},  // paper type 3 has no step value
    };
    for (const auto& c : cases) {
        Prepare(4);
        SetParamValue("print.speed", c.speed);
        AlignEnv::SetInt16s("align.step.dir", {3, 4, 5, 6, 7, 8, 9, 10});
        ASSERT_TRUE(SetParamValue("align.step.base", LeBytes(c.base)));
        Show();
        ChoosePaper(c.paper);
        EXPECT_EQ(m_boxes.Take(), (Boxes{kTipsFailed})) << c.speed << "/" << c.paper;
        EXPECT_EQ(Head(GetParamInt16Array("align.step.dir"), 2), (std::vector<int16_t>{3, 4}));
        EXPECT_EQ(GetParamInt32Array("align.step.base"), c.base);
        EXPECT_TRUE(m_env.link.exchanges.empty());
        TearDown();
    }
}

TEST_F(AlignSave, FailedFlushKeepsThePendingChangesForTheNextOne)
{
    Prepare(4);
    AlignEnv::SetInt16s("align.step.dir", {3, 4, 0, 0, 7, 8, 7, 8});
    AlignEnv::SetInt32s("align.step.base", {100, 0, 250, 250});
    Show();
    m_env.link.writeResult = false;
    ChoosePaper(2);
    EXPECT_EQ(m_boxes.Take(), (Boxes{kFailed}));
    EXPECT_EQ(m_env.link.Writes(), 1);

    // Paper type 3 holds the values now active: nothing changes, and the
    // changes the failed write left are sent again.
    m_env.link.writeResult = true;
    ChoosePaper(3);
    EXPECT_EQ(m_boxes.Take(), (Boxes{kSaved}));
    EXPECT_EQ(m_env.link.Writes(), 2);

    // Sent: a further switch to active values sends nothing.
    ChoosePaper(2);
    EXPECT_TRUE(m_boxes.Take().empty());
    EXPECT_EQ(m_env.link.Writes(), 2);
}

TEST_F(AlignSave, WatchedChangesAreSentOnlyWhileThePageIsShown)
{
    Prepare(4);
    AlignEnv::SetInt16s("align.vert.space", {1, 2});
    EXPECT_TRUE(m_env.link.exchanges.empty()) << "a configuration import while hidden sends nothing";
    EXPECT_TRUE(m_boxes.Take().empty());

    Show();
    AlignEnv::SetInt16s("align.vert.space", {1, 3});
    EXPECT_EQ(m_env.link.Writes(0), 1);
    EXPECT_EQ(m_boxes.Take(), (Boxes{kSaved}));
    m_env.link.writeResult = false;
    AlignEnv::SetInt16s("align.hori.space", {9});
    EXPECT_EQ(m_boxes.Take(), (Boxes{kFailed}));
    AlignEnv::SetInt16s("align.hori.space", {9});
    EXPECT_TRUE(m_boxes.Take().empty()) << "an unchanged value is no change";

    // The cover dots are bound to their table but not sent on a change.
    ASSERT_TRUE(SetParamValue("head.cover.dots", LeBytes(std::vector<int16_t>(16, 2))));
    EXPECT_EQ(m_env.link.Writes(), 2);
}

// 高级设置 opened in front of the page switches the resolution: its save
// loads the new resolution's alignment values and sends them itself. The
// page sends nothing, says nothing, and shows the values now in force, so
// that its own 保存 afterwards keeps them (not the resolution left's).
TEST_F(AlignSave, ChangesMadeByAWindowInFrontAreShownNotSent)
{
    Prepare(4);
    SetParamValue("print.speed", 0);
    AlignEnv::SetInt16s("align.step.dir", {11, 12});
    Show();
    ASSERT_EQ(Child<QSpinBox>("TWaySpinBox")->value(), 11);

    QDialog front;
    front.setModal(true);
    front.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &front);
    AlignEnv::SetInt16s("align.step.dir", {37, 38});
    AlignEnv::SetInt16s("align.vert.space", {4, 5});
    EXPECT_TRUE(m_env.link.exchanges.empty()) << "the page sent what the window in front changed";
    EXPECT_TRUE(m_boxes.Take().empty());
    EXPECT_EQ(Child<QSpinBox>("TWaySpinBox")->value(), 37);
    front.hide();

    Click("saveTwayBrn");
    EXPECT_EQ(Head(GetParamInt16Array("align.step.dir"), 2), (std::vector<int16_t>{37, 38}));
    EXPECT_EQ(m_boxes.Take(), (Boxes{kSaved}));
}

TEST_F(AlignSave, BidirectionalValueGoesToTheActiveAndThePaperTypesEntry)
{
    const struct {
        int speed;
        int paper;
        std::vector<int16_t> dir;
    } cases[] = {
        // Choosing the paper type made its entries the active ones first.
        {0, 1, {9, 6, 9, 6, 7, 8}},
        {1, 1, {5, 9, 5, 9, 7, 8}},
        {1, 2, {7, 9, 5, 6, 7, 9}},
    };
    for (const auto& c : cases) {
        Prepare(4);
        SetParamValue("print.speed", c.speed);
        AlignEnv::SetInt16s("align.step.dir", {3, 4, 5, 6, 7, 8});
        SetParamValue("print.paper.type", c.paper);
        Show();
        Child<QSpinBox>("TWaySpinBox")->setValue(9);
        Click("saveTwayBrn");
        EXPECT_EQ(Head(GetParamInt16Array("align.step.dir"), 6), c.dir) << c.speed << "/" << c.paper;
        EXPECT_EQ(m_env.link.Writes(0), 1);
        EXPECT_EQ(m_boxes.Take(), (Boxes{kSaved}));
        TearDown();
    }

    Prepare(4);
    SetParamValue("print.speed", 2);
    Show();
    Click("saveTwayBrn");
    EXPECT_EQ(m_boxes.Take(), (Boxes{kTipsFailed}));
    EXPECT_TRUE(m_env.link.exchanges.empty());
}

TEST_F(AlignSave, StepValueFillsTheActiveTheChosenAndTheEmptyEntries)
{
    const struct {
        int paper;
        std::vector<int32_t> stored;
    } cases[] = {{1, {300, 300, 250}}, {2, {300, 300, 300}}, {0, {300, 300, 250}}};
    for (const auto& c : cases) {
        Prepare(4);
        ASSERT_TRUE(SetParamValue("align.step.base", LeBytes(std::vector<int32_t>{100, 0, 250})));
        SetParamValue("print.paper.type", c.paper);
        Show();
        Child<QDoubleSpinBox>("distDoubleSpinBox")->setValue(12.5);
        Child<QSpinBox>("stepSpinBox")->setValue(300);
        Click("saveStepBtn");
        EXPECT_EQ(GetParamInt32Array("align.step.base"), c.stored) << c.paper;
        EXPECT_EQ(m_env.link.Writes(0), 1) << "the change handler sends flatbed 0";
        EXPECT_EQ(m_boxes.Take(), (Boxes{kSaved}));
        EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>("distDoubleSpinBox")->value(), 0);
        TearDown();
    }
}

TEST_F(AlignSave, StepValueOfAnotherFlatbedIsStoredInItsBoxAndWrittenToIt)
{
    Prepare(4);
    SetTempParamValue("tmp.machine.type", 3);
    SetTempParamValue("flatbed.count", 3);
    AlignEnv::SetInt32s("align.step.base", {100, 0, 250}, 2);
    SetParamValue("print.paper.type", 1);
    Show();
    Child<QComboBox>("cbFlatbedSerial")->setCurrentIndex(2);
    EXPECT_EQ(Child<QSpinBox>("stepSpinBox")->value(), 100) << "the flatbed's own step value";
    m_env.link.exchanges.clear();

    const std::vector<int32_t> firstFlatbed = GetParamInt32Array("align.step.base");
    Child<QSpinBox>("stepSpinBox")->setValue(300);
    Click("saveStepBtn");
    EXPECT_EQ(Head(GetParamInt32ArrayInBox("align.step.base", 2), 3), (std::vector<int32_t>{300, 300, 250}));
    EXPECT_EQ(GetParamInt32Array("align.step.base"), firstFlatbed) << "flatbed 0 keeps its values";
    EXPECT_EQ(m_env.link.Writes(2), 1);
    EXPECT_EQ(m_env.link.exchanges.size(), 1u);
    EXPECT_EQ(m_boxes.Take(), (Boxes{kSaved}));

    m_env.link.writeResult = false;
    Child<QSpinBox>("stepSpinBox")->setValue(310);
    Click("saveStepBtn");
    EXPECT_EQ(m_boxes.Take(), (Boxes{kFailed}));
    EXPECT_EQ(GetParamInt32ArrayInBox("align.step.base", 2)[0], 310) << "kept locally for the next write";

    ASSERT_TRUE(SetParamInt32ArrayInBox("align.step.base", {100}, 2));
    SetParamValue("print.paper.type", 1);
    Click("saveStepBtn");
    EXPECT_EQ(m_boxes.Take(), (Boxes{kTipsFailed})) << "paper type 1 has no entry in a list of one";
}

TEST_F(AlignSave, StepCalculators)
{
    Prepare(4);
    auto* step = Child<QSpinBox>("stepSpinBox");
    auto* measured = Child<QDoubleSpinBox>("distDoubleSpinBox");
    auto* fine = Child<QDoubleSpinBox>("stepFineDoubleSpinBox");
    const struct {
        int step;
        double measured;
        int result;
    } coarse[] = {{1000, 49.5, 1010}, {1000, 50, 1000}, {1000, 0, 0}, {0, 0, 0}, {1998, 100, 999}, {2003, 100, 1002}, {200000000, 0.01, 0}};
    for (const auto& c : coarse) {
        step->setValue(c.step);
        measured->setValue(c.measured);
        Click("calcStepBtn");
        EXPECT_EQ(step->value(), c.result) << c.step << " over " << c.measured;
    }
    const struct {
        int step;
        double compensation;
        int result;
    } fineCases[] = {{2100, 1.5, 2115}, {2100, -0.5, 2095}, {2100, 0.05, 2101}, {2100, -0.05, 2099}, {1000, 0, 1000}};
    for (const auto& c : fineCases) {
        step->setValue(c.step);
        fine->setValue(c.compensation);
        Click("calcStepFineBtn");
        EXPECT_EQ(step->value(), c.result) << c.step << " by " << c.compensation;
        EXPECT_DOUBLE_EQ(fine->value(), 0);
    }
    EXPECT_TRUE(m_env.link.exchanges.empty());
}

TEST_F(AlignSave, VerticalSaveWritesAlwaysAndLocksAgain)
{
    Prepare(4);
    AlignEnv::SetInt16s("align.vert.space", {1, 2, 3, 4});
    Show();
    PressUnlock();
    SpinAt("vspacegridLayout", 0)->setValue(11);
    SpinAt("vspacegridLayout", 3)->setValue(-44);
    Click("saveVbtn");
    EXPECT_EQ(Head(GetParamInt16Array("align.vert.space"), 5), (std::vector<int16_t>{11, 2, 3, -44, 0}));
    EXPECT_EQ(m_env.link.Writes(0), 2) << "the change handler, then the save itself";
    EXPECT_EQ(m_boxes.Take(), (Boxes{kSaved, kSaved}));
    EXPECT_FALSE(SpinAt("vspacegridLayout", 0)->isEnabled()) << "locked again";

    Click("saveVbtn");
    EXPECT_EQ(m_env.link.Writes(0), 3);
    EXPECT_EQ(m_boxes.Take(), (Boxes{kSaved}));

    m_env.link.writeResult = false;
    Click("saveVbtn");
    EXPECT_EQ(m_boxes.Take(), (Boxes{"警告|保存参数失败1"}));
}

TEST_F(AlignSave, HorizontalSaveStoresBothSidesAndSendsOnlyAChange)
{
    Prepare(4);
    AlignEnv::SetInt16s("align.hori.space", {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8});
    Show();
    Click("saveHBtn");
    m_env.link.exchanges.clear();
    m_boxes.Take();

    PressUnlock();
    SpinAt("hspacegridLayout", 1)->setValue(-20);
    SpinAt("hspacegridLayout_right", 3)->setValue(80);
    Click("saveHBtn");
    EXPECT_EQ(Head(GetParamInt16Array("align.hori.space"), 12),
              (std::vector<int16_t>{1, -20, 3, 4, 0, 0, 0, 0, 5, 6, 7, 80}));
    EXPECT_EQ(m_env.link.Writes(0), 1);
    EXPECT_EQ(m_boxes.Take(), (Boxes{kSaved}));
    EXPECT_FALSE(SpinAt("hspacegridLayout", 0)->isEnabled()) << "the reference head is locked again";
}

TEST_F(AlignSave, ColourRegistrationEditsGoBackIntoTheBytes)
{
    Prepare(2);
    Show();
    Click("headChanXAlignL_to_RBtn");
    m_env.link.exchanges.clear();
    m_boxes.Take();

    QAbstractItemModel* ltor = Child<QTableView>("headChanXAlignL_to_RTableView")->model();
    QAbstractItemModel* rtol = Child<QTableView>("headChanXAlignR_to_LTableView")->model();
    ASSERT_TRUE(ltor && rtol);
    ASSERT_TRUE(ltor->setData(ltor->index(1, 2), -3));
    ASSERT_TRUE(rtol->setData(rtol->index(0, 0), 300)); // stored as its low 8 bits
    Click("headChanXAlignL_to_RBtn");
    const std::vector<uint8_t> chro = GetParamByteArray("align.head.chro");
    ASSERT_EQ(chro.size(), 128u);
    EXPECT_EQ(chro[6], 0xFD);
    EXPECT_EQ(chro[64], 300 & 0xFF);
    for (size_t i = 0; i < 128; ++i) {
        if (i != 6 && i != 64) {
            EXPECT_EQ(chro[i], 0) << i;
        }
    }
    EXPECT_EQ(m_env.link.Writes(0), 1);
    EXPECT_EQ(m_boxes.Take(), (Boxes{kSaved}));

    ASSERT_TRUE(SetParamValue("align.head.chro", QByteArray(100, '\0')));
    m_boxes.Take();
    m_env.link.exchanges.clear();
    Click("headChanXAlignL_to_RBtn");
    EXPECT_EQ(m_boxes.Take(), (Boxes{"警告|align.head.chro 数据长度不正确"}));
    EXPECT_EQ(GetParamByteArray("align.head.chro").size(), 100u);
    EXPECT_TRUE(m_env.link.exchanges.empty());
}

// Saved, the masked nozzles are in the settings file; a file that cannot be
// written is told as a failure, the table keeps the entry and the settings
// keep what the file holds, so no later save writes the refused entry.
TEST_F(AlignSave, MaskedNozzlesAreWrittenToThePrintSettings)
{
    const struct {
        const char* what;
        bool writable;
    } cases[] = {{"the file written", true}, {"a folder in the file's place", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Documents docs;
        docs.closeChanNozzles = {{1, 2, 3, 4}};
        Prepare(4, docs);
        Show();
        QAbstractItemModel* model = Child<QTableView>("tableView")->model();
        ASSERT_NE(model, nullptr);
        ASSERT_TRUE(model->setData(model->index(0, 1), 20));
        if (!c.writable) {
            std::filesystem::remove("json/para.json");
            std::filesystem::create_directory("json/para.json");
        }
        Click("saveCutColorBtn");
        EXPECT_TRUE(m_env.link.exchanges.empty());
        if (c.writable) {
            EXPECT_EQ(m_boxes.Take(), (Boxes{kSaved}));
            EXPECT_EQ(DiskDocument()["YAlign"].toObject()["CloseChanNozzles"].toArray()[0].toArray(),
                      (QJsonArray{1, 20, 3, 4}));
        } else {
            EXPECT_EQ(m_boxes.Take(), (Boxes{"警告|保存参数失败"}));
            EXPECT_EQ(model->data(model->index(0, 1)).toInt(), 20) << "the entry stays in the table";
            EXPECT_TRUE(std::filesystem::is_directory("json/para.json"));
            // Another save, once the file can be written, writes what was stored.
            std::filesystem::remove("json/para.json");
            ASSERT_TRUE(EkParaSetter::GetInstance()->Save());
            EXPECT_EQ(DiskDocument()["YAlign"].toObject()["CloseChanNozzles"].toArray()[0].toArray(),
                      (QJsonArray{1, 2, 3, 4}));
        }
        TearDown();
    }
}

TEST_F(AlignSave, FlatbedValuesAreReadWhenAnotherFlatbedIsChosen)
{
    Prepare(4);
    SetTempParamValue("tmp.machine.type", 3);
    SetTempParamValue("flatbed.count", 2);
    AlignEnv::SetInt32s("align.step.base", {1111}, 1);
    m_page->show();
    // The first item of the flatbed choice read flatbed 0.
    EXPECT_EQ(m_env.link.ReadBoxes(), (std::vector<int>{0}));
    auto* tabs = Child<QTabWidget>("tabWidget");
    auto* flatbeds = Child<QComboBox>("cbFlatbedSerial");
    const int stepPage = tabs->indexOf(Child<QWidget>("tabStepAlign"));

    tabs->setCurrentIndex(stepPage);
    EXPECT_EQ(m_env.link.ReadBoxes(), (std::vector<int>{0})) << "flatbed 0 was read last";
    flatbeds->setCurrentIndex(1);
    EXPECT_EQ(m_env.link.ReadBoxes(), (std::vector<int>{0, 1}));
    EXPECT_EQ(Child<QSpinBox>("stepSpinBox")->value(), 1111);
    tabs->setCurrentIndex(0);
    tabs->setCurrentIndex(stepPage);
    EXPECT_EQ(m_env.link.ReadBoxes(), (std::vector<int>{0, 1, 0, 1}));
    tabs->setCurrentIndex(stepPage);
    flatbeds->setCurrentIndex(1);
    EXPECT_EQ(m_env.link.ReadBoxes(), (std::vector<int>{0, 1, 0, 1})) << "nothing new chosen, nothing read";
    EXPECT_TRUE(m_boxes.Take().empty()) << "no board: failed reads are not reported";

    // With a board, a failed read is reported once.
    SetTempParamValue("debug.flag.no-board", 0);
    tabs->setCurrentIndex(0);
    EXPECT_EQ(m_boxes.Take(), (Boxes{"警告|读取参数失败"}));
    tabs->setCurrentIndex(1);
    EXPECT_TRUE(m_boxes.Take().empty());
    EXPECT_EQ(m_env.link.Reads(), 5);

    // Hidden, tab changes read nothing.
    m_page->hide();
    tabs->setCurrentIndex(stepPage);
    EXPECT_EQ(m_env.link.Reads(), 5);
}

} // namespace

// A save with nothing changed on any tab writes the values once and answers
// as a save of a change does; a failed write says so.
TEST_F(AlignSave, ASaveWithNothingChangedWritesOnceAndAnswers)
{
    const struct {
        const char* button;
        const char* failed;
    } cases[] = {
        {"saveTwayBrn", kFailed}, {"saveStepBtn", kFailed}, {"saveHBtn", kFailed},
        {"headChanXAlignL_to_RBtn", kFailed}, {"saveVbtn", "警告|保存参数失败1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        Prepare(2);
        AlignEnv::SetInt16s("align.step.dir", {3, 4, 3, 4});
        Show();
        Click(c.button);
        EXPECT_EQ(m_env.link.Writes(0), 1);
        EXPECT_EQ(m_boxes.Take(), (Boxes{kSaved}));

        m_env.link.exchanges.clear();
        m_env.link.writeResult = false;
        Click(c.button);
        EXPECT_EQ(m_env.link.Writes(0), 1);
        EXPECT_EQ(m_boxes.Take(), (Boxes{c.failed}));
        TearDown();
    }
}
