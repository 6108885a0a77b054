/*
 * Drives paraConfigDialog through its real controls and checks what each save leaves behind. The
 * fixture writes two JSON documents into a private working folder, loads them into the single
 * EkParaSetter and defines the global parameters the dialog reads. A test then opens the dialog,
 * finds controls by object name, edits them, clicks a save button and compares the controls, the
 * setter's memory and the file on disk. The setter and the parameter manager outlive each test, so
 * a document must be written and loaded before a dialog is built on it.
 */
#include "paraConfigDialog.h"

#include "../para/ParaTestUtil.h"
#include "CJsonObject.hpp"
#include "EkJobGate.h"
#include "EkParaSetter.h"
#include "MyQTranslator.h"
#include "testsupport/BoxRecorder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The shipped document with the members the dialog touches set to values
// that no default could produce.
std::string TestDocument()
{
    neb::CJsonObject doc(ReadFile(std::string(VANTREL_SOURCE_DIR) + "/app/distfiles/json/para.json"));
    // A reference into doc, not a copy: the replacements below must land in the document that is
    // returned.
    neb::CJsonObject& print = doc["PrintPara"];
    print.Replace("printDir", 0);
    print.Replace("bidiPrint", 1);
    print.Replace("stripLSpacingMM", 1.2);
    print.Replace("stripRSpacingMM", 3.4);
    print.Replace("stripLWidthMM", 5.6);
    print.Replace("stripRWidthMM", 7.8);
    // Five different values, so a test can tell which index was shown or written. With print.speed
    // at 2 the dialog works on the third one, 30.
    print.Replace("printSpeedValue", neb::CJsonObject("[10, 20, 30, 40, 50]"));
    print.Replace("jumpEmpty", 0);
    print.Replace("curPrintModeIndex", 3);
    print.Replace("smallStepLength", 12);
    print.Replace("smallStepPrint", 1);
    return doc.ToFormattedString();
}

// The shipped resolution document; its first resolution's own speed list
// would hide the print-parameter document's list, so it is taken out unless
// a test wants it.
std::string DpiDocument(bool keepSpeeds)
{
    neb::CJsonObject doc(ReadFile(std::string(VANTREL_SOURCE_DIR) + "/app/distfiles/json/para_dpi.json"));
    // Entry 0 is the resolution that print.resolution selects in SetUp. Without its own list,
    // GetPrintSpeedValues answers with the list of para.json.
    if (!keepSpeeds)
        doc[0].Delete("printSpeed");
    return doc.ToFormattedString();
}

// Reads what is on disk now, not what the setter holds in memory.
struct DiskDocument {
    neb::CJsonObject doc;
    // The file is read once, at construction, so the object must be created after the click whose
    // result it is to show.
    DiskDocument() { doc.Parse(ReadFile("json/para.json")); }
    int Int(const char* key)
    {
        // Stays in place when the member is missing, so an absent member fails the comparison
        // instead of passing for an expected 0.
        int value = -100;
        doc["PrintPara"].Get(key, value);
        return value;
    }
    double Double(const char* key)
    {
        double value = -100;
        doc["PrintPara"].Get(key, value);
        return value;
    }
    std::vector<int> Speeds()
    {
        std::vector<int> values;
        // A list that is missing or not an array has size 0 and gives an empty vector, which
        // differs from every list the tests expect.
        neb::CJsonObject& list = doc["PrintPara"]["printSpeedValue"];
        for (int i = 0; i < list.GetArraySize(); ++i) {
            int v = 0;
            list.Get(i, v);
            values.push_back(v);
        }
        return values;
    }
};

// The members of a document that the dialog's groups write, as text.
std::vector<std::string> DialogMembers(const std::string& text)
{
    // Each member becomes "name=value" in a fixed order, so two documents can be compared on these
    // members alone, whatever their layout and their other content.
    neb::CJsonObject doc(text);
    std::vector<std::string> members;
    for (const char* key : {"printDir", "bidiPrint", "stripLSpacingMM", "stripRSpacingMM", "stripLWidthMM",
             "stripRWidthMM", "printSpeedValue", "jumpEmpty", "curPrintModeIndex", "smallStepLength",
             "smallStepPrint"})
        members.push_back(std::string(key) + "=" + doc["PrintPara"][key].ToString());
    return members;
}

// Accepts every message box that appears while it lives and keeps its texts.
class MessageBoxWatcher {
public:
    // A message box opened by a click holds the caller in a nested event loop, and this timer
    // fires inside it. The watcher therefore has to exist before the click; created afterwards it
    // would never get its turn.
    MessageBoxWatcher()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                // An accepted box is hidden, so the visibility check also keeps a later tick from
                // recording the same box twice.
                if (box != nullptr && box->isVisible()) {
                    // The four lists grow together: the same index in each belongs to the same
                    // box. Everything is read before accept() closes the box.
                    m_texts.push_back(box->text().toStdString());
                    m_titles.push_back(box->windowTitle().toStdString());
                    m_parents.push_back(box->parentWidget());
                    m_widths.push_back(box->width());
                    // Ends the box's event loop, which lets the click() in the test return.
                    box->accept();
                }
            }
        });
        m_timer.start(10);
    }
    std::vector<std::string> m_texts;
    std::vector<std::string> m_titles;
    std::vector<QWidget*> m_parents;
    std::vector<int> m_widths;

private:
    // Declared last and so destroyed first: the timer and its connection are gone before the lists
    // that the lambda writes to.
    QTimer m_timer;
};

// Gives each test a fresh folder with known documents, a setter loaded from them, and parameters
// that select the first resolution and the third speed.
class ParaDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile("json/para_dpi.json", DpiDocument(false));
        WriteFile("json/para.json", TestDocument());
        DefineParam("print.resolution", QVariant(0));
        // An index into the speed list, not a speed: 2 selects 30 out of 10, 20, 30, 40, 50.
        DefineParam("print.speed", QVariant(2));
        DefineParam("print.jump.empty", QVariant(0));
        // Replaces what the previous test left in the shared setter. Both files must be written by
        // now, and a failure here keeps the test body from running on old values.
        ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
    }
    void TearDown() override
    {
        RemoveParam("print.speed");
        RemoveParam("print.jump.empty");
    }

    // Searches the whole widget tree under the dialog, so controls inside group boxes are found
    // too. A control of another type counts as not found, and the failure then names it.
    template <typename T>
    static T* Child(QWidget& dialog, const char* name)
    {
        T* child = dialog.findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // Entered before SetUp and left after TearDown, because the test framework builds the fixture
    // around both. All the "json/..." paths rely on it.
    TempWorkDir m_dir;
};

TEST_F(ParaDialogTest, ShowsTheDocumentAndOnlyTheSpeedValue)
{
    paraConfigDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QString("参数配置"));
    EXPECT_EQ(dialog.size(), QSize(692, 648));

    EXPECT_TRUE(Child<QCheckBox>(dialog, "bidiPrintCheckBox")->isChecked());
    EXPECT_EQ(Child<QComboBox>(dialog, "printDirComboBox")->currentIndex(), 0);
    EXPECT_EQ(Child<QComboBox>(dialog, "printDirComboBox")->itemText(1), QString("从左向右"));
    EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(dialog, "stripLSpacingMMDoubleSpinBox")->value(), 1.2);
    EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(dialog, "stripRSpacingMMDoubleSpinBox")->value(), 3.4);
    EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(dialog, "stripLWidthMMDoubleSpinBox")->value(), 5.6);
    EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(dialog, "stripRWidthMMdoubleSpinBox")->value(), 7.8);
    EXPECT_EQ(Child<QSpinBox>(dialog, "printSpeedValueSpinBox")->value(), 30);
    // The box shows the opposite of print.jump.empty: the parameter is 0 here and the box is
    // checked.
    EXPECT_TRUE(Child<QCheckBox>(dialog, "jumpEmptyCheckBox")->isChecked());

    auto* modes = Child<QComboBox>(dialog, "printMethcomboBox");
    // The combo box lists the modes in the setter's order, so curPrintModeIndex 3 from the
    // document is also the row that is selected.
    const std::vector<std::string> names = EkParaSetter::GetInstance()->GetPrintModeNames();
    ASSERT_EQ(modes->count(), static_cast<int>(names.size()));
    EXPECT_EQ(modes->itemText(3).toStdString(), names[3]);
    EXPECT_EQ(modes->currentIndex(), 3);
    EXPECT_EQ(Child<QSpinBox>(dialog, "spinBox_smallStep")->value(), 12);
    EXPECT_TRUE(Child<QCheckBox>(dialog, "checkBox_smallStep")->isChecked());

    // The dialog is never shown, so isVisible() would be false for every control. isHidden() tells
    // which ones were hidden explicitly. Hidden controls are still filled, as the small-step
    // values above show.
    for (const char* name : {"groupBox_7", "groupBox_2", "groupBox", "label_8", "label_9", "xOffsetSpinBox",
             "yOffsetSpinBox", "jumpEmptyCheckBox", "spinBox_smallStep", "checkBox_smallStep", "label_7"})
        EXPECT_TRUE(Child<QWidget>(dialog, name)->isHidden()) << name;
    for (const char* name : {"groupBox_3", "label_10", "printSpeedValueSpinBox", "SavePrintParaBtn"})
        EXPECT_FALSE(Child<QWidget>(dialog, name)->isHidden()) << name;
}

// Edits in every group followed by one group's save button: that group's
// values reach the file, the others' stay as they were.
struct SaveCase {
    // The button is given by its object name and the message is the exact confirmation text; check
    // receives the file as read after the save.
    const char* button;
    const char* message;
    std::function<void(DiskDocument&)> check;
};

TEST_F(ParaDialogTest, EachSaveButtonWritesItsGroupOnly)
{
    const DiskDocument before;
    const std::vector<SaveCase> cases = {
        {"saveDirBtn", "修改方向成功",
            [](DiskDocument& d) {
                EXPECT_EQ(d.Int("printDir"), 1);
                EXPECT_EQ(d.Int("bidiPrint"), 0);
                EXPECT_DOUBLE_EQ(d.Double("stripLSpacingMM"), 1.2);
                EXPECT_EQ(d.Speeds(), (std::vector<int>{10, 20, 30, 40, 50}));
            }},
        {"saveStripBtn", "修改彩条成功",
            [](DiskDocument& d) {
                EXPECT_DOUBLE_EQ(d.Double("stripLSpacingMM"), 2.5);
                EXPECT_DOUBLE_EQ(d.Double("stripRSpacingMM"), 4.5);
                EXPECT_DOUBLE_EQ(d.Double("stripLWidthMM"), 6.5);
                EXPECT_DOUBLE_EQ(d.Double("stripRWidthMM"), 8.5);
                EXPECT_EQ(d.Int("printDir"), 0);
            }},
        {"SavePrintParaBtn", "修改打印参数成功",
            [](DiskDocument& d) {
                // Only index 2, the one print.speed selects, takes the edited 777; the other four
                // values keep their places.
                EXPECT_EQ(d.Speeds(), (std::vector<int>{10, 20, 777, 40, 50}));
                // A cleared box saves 0, which the document already held. The tests that check the
                // box show the change to 1.
                EXPECT_EQ(d.Int("jumpEmpty"), 0);
                EXPECT_EQ(d.Int("smallStepLength"), 12);
            }},
        {"SavePrintOtherParaBtn", "修改打法成功",
            [](DiskDocument& d) {
                EXPECT_EQ(d.Int("smallStepLength"), 99);
                EXPECT_EQ(d.Int("smallStepPrint"), 0);
                EXPECT_EQ(d.Int("curPrintModeIndex"), 5);
                EXPECT_EQ(d.Speeds(), (std::vector<int>{10, 20, 30, 40, 50}));
            }},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.button);
        // Every case starts from the same file and the same setter memory. Otherwise the strip
        // case would find the printDir 1 saved by the direction case, where it expects 0.
        WriteFile("json/para.json", TestDocument());
        ASSERT_TRUE(EkParaSetter::GetInstance()->Load());

        paraConfigDialog dialog(nullptr);
        // All groups are edited in every case, whichever button is clicked, so a save that reached
        // beyond its own group would show up in the file.
        Child<QComboBox>(dialog, "printDirComboBox")->setCurrentIndex(1);
        Child<QCheckBox>(dialog, "bidiPrintCheckBox")->setChecked(false);
        Child<QDoubleSpinBox>(dialog, "stripLSpacingMMDoubleSpinBox")->setValue(2.5);
        Child<QDoubleSpinBox>(dialog, "stripRSpacingMMDoubleSpinBox")->setValue(4.5);
        Child<QDoubleSpinBox>(dialog, "stripLWidthMMDoubleSpinBox")->setValue(6.5);
        Child<QDoubleSpinBox>(dialog, "stripRWidthMMdoubleSpinBox")->setValue(8.5);
        Child<QSpinBox>(dialog, "printSpeedValueSpinBox")->setValue(777);
        Child<QCheckBox>(dialog, "jumpEmptyCheckBox")->setChecked(false);
        Child<QSpinBox>(dialog, "spinBox_smallStep")->setValue(99);
        Child<QCheckBox>(dialog, "checkBox_smallStep")->setChecked(false);
        Child<QComboBox>(dialog, "printMethcomboBox")->setCurrentIndex(5);

        MessageBoxWatcher boxes;
        Child<QPushButton>(dialog, c.button)->click();
        // Stops the test unless exactly one box appeared, which is what makes index 0 of the other
        // lists valid below.
        ASSERT_EQ(boxes.m_texts, std::vector<std::string>{c.message});
        // A success under the console's title for it, shown whole.
        EXPECT_EQ(boxes.m_titles[0], "提示");
        // The box must leave 150 pixels beside the title's text, measured in the title bar font,
        // so that a short message does not cut the title off.
        EXPECT_GE(boxes.m_widths[0],
                  QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(QStringLiteral("提示"))
                      + 150);
        EXPECT_EQ(boxes.m_parents[0], &dialog);
        DiskDocument after;
        c.check(after);
    }
}

// A job can start while the dialog is open (a RIP stream, the one-button
// start): every save then is refused with a message and stores nothing,
// neither in the settings the job reads nor in their file.
TEST_F(ParaDialogTest, SavesWaitForTheEndOfARunningJob)
{
    // The dialog is opened and edited before the gate reports a job, so it is the click itself
    // that has to ask the gate.
    const std::string original = ReadFile("json/para.json");
    paraConfigDialog dialog(nullptr);
    Child<QComboBox>(dialog, "printDirComboBox")->setCurrentIndex(1);
    Child<QDoubleSpinBox>(dialog, "stripLWidthMMDoubleSpinBox")->setValue(9.9);
    Child<QSpinBox>(dialog, "printSpeedValueSpinBox")->setValue(555);
    Child<QSpinBox>(dialog, "spinBox_smallStep")->setValue(99);

    bool printing = true;
    // The gate keeps this function beyond the current statement, and the function refers to the
    // local flag. A later change of the flag is seen at the next save.
    EkJobGate::SetActiveTest([&printing] { return printing; });
    // Declared after the flag and so destroyed before it: the gate never holds a function whose
    // flag is gone, even when the test ends early.
    struct Uninstall {
        ~Uninstall() { EkJobGate::SetActiveTest({}); }
    } uninstall;
    for (const char* button : {"saveDirBtn", "saveStripBtn", "SavePrintParaBtn", "SavePrintOtherParaBtn"}) {
        SCOPED_TRACE(button);
        // The refusal is expected at the recorder, as title and text, while the watcher must see
        // no message box at all, neither a success nor a failure.
        testsupport::BoxRecorder refusals;
        MessageBoxWatcher boxes;
        Child<QPushButton>(dialog, button)->click();
        EXPECT_EQ(refusals.boxes(), std::vector<std::string>{"警告: 正在打印，请先结束打印。"});
        EXPECT_TRUE(boxes.m_texts.empty());
    }
    EXPECT_EQ(ReadFile("json/para.json"), original);
    EkParaSetter* setter = EkParaSetter::GetInstance();
    // The file alone would not prove the refusal: values left in the setter would reach the job,
    // and the file with the next save.
    EXPECT_EQ(setter->GetPrintDir(), 0);
    EXPECT_DOUBLE_EQ(setter->GetStripLWidthMM(), 5.6);
    EXPECT_EQ(setter->GetPrintSpeedValues(), (std::vector<int>{10, 20, 30, 40, 50}));
    EXPECT_EQ(setter->GetSmallStepLength(), 12);

    // Once the job is over the same button stores.
    printing = false;
    // The dialog still holds direction 1 from before the refusals, so the click stores it without
    // a new entry.
    MessageBoxWatcher boxes;
    Child<QPushButton>(dialog, "saveDirBtn")->click();
    EXPECT_EQ(boxes.m_texts, std::vector<std::string>{"修改方向成功"});
    EXPECT_EQ(setter->GetPrintDir(), 1);
}

TEST_F(ParaDialogTest, ClosingWithoutSavingChangesNothing)
{
    const std::string original = ReadFile("json/para.json");
    {
        paraConfigDialog dialog(nullptr);
        Child<QSpinBox>(dialog, "printSpeedValueSpinBox")->setValue(555);
        Child<QDoubleSpinBox>(dialog, "stripLWidthMMDoubleSpinBox")->setValue(9.9);
        Child<QComboBox>(dialog, "printDirComboBox")->setCurrentIndex(1);
        // Queued before exec(), which blocks; it fires as soon as the dialog's event loop runs.
        // The enclosing block also destroys the dialog before the checks, so a write on closing
        // would be noticed.
        QTimer::singleShot(0, &dialog, &QDialog::reject);
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    }
    EXPECT_EQ(ReadFile("json/para.json"), original);
    EkParaSetter* setter = EkParaSetter::GetInstance();
    EXPECT_EQ(setter->GetPrintSpeedValues(), (std::vector<int>{10, 20, 30, 40, 50}));
    EXPECT_DOUBLE_EQ(setter->GetStripLWidthMM(), 5.6);
    EXPECT_EQ(setter->GetPrintDir(), 0);
}

TEST_F(ParaDialogTest, JumpEmptyIsSavedToTheDocumentButShownFromTheParameter)
{
    // Parameter and document disagree on purpose: the parameter's 1 means an unchecked box, while
    // the document holds 0.
    SetParamValue("print.jump.empty", QVariant(1));
    {
        paraConfigDialog dialog(nullptr);
        auto* box = Child<QCheckBox>(dialog, "jumpEmptyCheckBox");
        EXPECT_FALSE(box->isChecked());
        box->setChecked(true);
        MessageBoxWatcher boxes;
        Child<QPushButton>(dialog, "SavePrintParaBtn")->click();
        ASSERT_EQ(boxes.m_texts.size(), 1u);
    }
    // Checked is saved as 1 in the document. The parameter keeps its own 1, so the reopened dialog
    // shows the box unchecked although the document now says otherwise.
    EXPECT_EQ(DiskDocument().Int("jumpEmpty"), 1);
    paraConfigDialog reopened(nullptr);
    EXPECT_FALSE(Child<QCheckBox>(reopened, "jumpEmptyCheckBox")->isChecked());
}

TEST_F(ParaDialogTest, SpeedStepOutsideTheListTouchesNoValue)
{
    // The list has indices 0 to 4, so 5 is the first one past the end, 1000 lies far outside and
    // -1 lies before the start.
    for (int step : {5, 1000, -1}) {
        SCOPED_TRACE(step);
        SetParamValue("print.speed", QVariant(step));
        // Created before the dialog, so messages logged while the controls are filled are captured
        // as well as those of the save.
        MessageCapture messages;
        paraConfigDialog dialog(nullptr);
        EXPECT_EQ(Child<QSpinBox>(dialog, "printSpeedValueSpinBox")->value(), 0);
        Child<QSpinBox>(dialog, "printSpeedValueSpinBox")->setValue(123);
        Child<QCheckBox>(dialog, "jumpEmptyCheckBox")->setChecked(true);
        MessageBoxWatcher boxes;
        Child<QPushButton>(dialog, "SavePrintParaBtn")->click();
        EXPECT_EQ(boxes.m_texts, std::vector<std::string>{"修改打印参数成功"});
        DiskDocument disk;
        // With no valid index the entered 123 is dropped and the list stays whole, yet the rest of
        // the group is still saved, as jumpEmpty shows.
        EXPECT_EQ(disk.Speeds(), (std::vector<int>{10, 20, 30, 40, 50}));
        EXPECT_EQ(disk.Int("jumpEmpty"), 1);
        EXPECT_FALSE(messages.Messages().empty());
    }
}

// A resolution with its own speed list shows that list's value; the save
// still goes into the print-parameter document's list, at the same index.
TEST_F(ParaDialogTest, ResolutionSpeedListIsShownAndTheDocumentListIsWritten)
{
    neb::CJsonObject doc(TestDocument());
    // Index 2 must exist in the document's list as well as in the resolution's, since the save
    // goes to that index.
    doc["PrintPara"].Replace("printSpeedValue", neb::CJsonObject("[1, 2, 3]"));
    WriteFile("json/para.json", doc.ToFormattedString());
    WriteFile("json/para_dpi.json", DpiDocument(true));
    ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
    const std::vector<int> resolutionSpeeds = EkParaSetter::GetInstance()->GetPrintSpeedValues();
    ASSERT_EQ(resolutionSpeeds.size(), 3u);

    paraConfigDialog dialog(nullptr);
    auto* speed = Child<QSpinBox>(dialog, "printSpeedValueSpinBox");
    EXPECT_EQ(speed->value(), resolutionSpeeds[2]);
    speed->setValue(321);
    MessageBoxWatcher boxes;
    Child<QPushButton>(dialog, "SavePrintParaBtn")->click();
    // The first two expected values come from the resolution's list, not from the document's 1 and
    // 2: the list is written whole, as it was shown, with 321 put at index 2.
    EXPECT_EQ(DiskDocument().Speeds(), (std::vector<int>{resolutionSpeeds[0], resolutionSpeeds[1], 321}));
}

TEST_F(ParaDialogTest, ValuesOutsideTheControlsRangeAreClamped)
{
    neb::CJsonObject doc(TestDocument());
    // Above the spin box's limit of 9999, and the small step below is above its limit of 999.
    doc["PrintPara"].Replace("printSpeedValue", neb::CJsonObject("[1, 2, 12345]"));
    doc["PrintPara"].Replace("smallStepLength", 5000);
    WriteFile("json/para.json", doc.ToFormattedString());
    ASSERT_TRUE(EkParaSetter::GetInstance()->Load());

    paraConfigDialog dialog(nullptr);
    EXPECT_EQ(Child<QSpinBox>(dialog, "printSpeedValueSpinBox")->value(), 9999);
    EXPECT_EQ(Child<QSpinBox>(dialog, "spinBox_smallStep")->value(), 999);
    MessageBoxWatcher boxes;
    Child<QPushButton>(dialog, "SavePrintParaBtn")->click();
    // Saving without touching the control writes what it shows, so the stored 12345 becomes 9999.
    EXPECT_EQ(DiskDocument().Speeds(), (std::vector<int>{1, 2, 9999}));
}

TEST_F(ParaDialogTest, TheMessageIsShownAlsoWhenTheFileCannotBeWritten)
{
    paraConfigDialog dialog(nullptr);
    // A folder in the file's place makes every write fail, even for root.
    fs::remove("json/para.json");
    fs::create_directory("json/para.json");
    MessageCapture messages;
    for (const char* button : {"saveDirBtn", "saveStripBtn", "SavePrintParaBtn", "SavePrintOtherParaBtn"}) {
        SCOPED_TRACE(button);
        MessageBoxWatcher boxes;
        Child<QPushButton>(dialog, button)->click();
        // Counts one box per click whatever it says; the texts are checked in the next test.
        EXPECT_EQ(boxes.m_texts.size(), 1u);
    }
    EXPECT_TRUE(fs::is_directory("json/para.json"));
}

// A save whose file cannot be written says so under the failures' title and
// leaves the operator's entries in the controls, but not in the settings: a
// later save of anything else writes the stored values, not the refused
// ones. Once the file can be written, the same button saves the entries
// with its own message as before.
struct FailedSaveCase {
    // The functions run in the order enter, checkKept, checkSaved: before the failing save, after
    // it, and after the save that succeeds. The message is the one for success.
    const char* button;
    const char* message;
    std::function<void(paraConfigDialog&)> enter;
    std::function<void(paraConfigDialog&)> checkKept;
    std::function<void(DiskDocument&)> checkSaved;
};

TEST_F(ParaDialogTest, AFailedSaveSaysSoAndKeepsTheEntries)
{
    const std::vector<FailedSaveCase> cases = {
        {"saveDirBtn", "修改方向成功",
            [](paraConfigDialog& d) {
                Child<QComboBox>(d, "printDirComboBox")->setCurrentIndex(1);
                Child<QCheckBox>(d, "bidiPrintCheckBox")->setChecked(false);
            },
            [](paraConfigDialog& d) {
                EXPECT_EQ(Child<QComboBox>(d, "printDirComboBox")->currentIndex(), 1);
                EXPECT_FALSE(Child<QCheckBox>(d, "bidiPrintCheckBox")->isChecked());
            },
            [](DiskDocument& disk) {
                EXPECT_EQ(disk.Int("printDir"), 1);
                EXPECT_EQ(disk.Int("bidiPrint"), 0);
            }},
        {"saveStripBtn", "修改彩条成功",
            [](paraConfigDialog& d) {
                Child<QDoubleSpinBox>(d, "stripLSpacingMMDoubleSpinBox")->setValue(2.5);
                Child<QDoubleSpinBox>(d, "stripRWidthMMdoubleSpinBox")->setValue(8.5);
            },
            [](paraConfigDialog& d) {
                EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(d, "stripLSpacingMMDoubleSpinBox")->value(), 2.5);
                EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(d, "stripRWidthMMdoubleSpinBox")->value(), 8.5);
            },
            [](DiskDocument& disk) {
                EXPECT_DOUBLE_EQ(disk.Double("stripLSpacingMM"), 2.5);
                EXPECT_DOUBLE_EQ(disk.Double("stripRWidthMM"), 8.5);
            }},
        {"SavePrintParaBtn", "修改打印参数成功",
            [](paraConfigDialog& d) { Child<QSpinBox>(d, "printSpeedValueSpinBox")->setValue(777); },
            [](paraConfigDialog& d) { EXPECT_EQ(Child<QSpinBox>(d, "printSpeedValueSpinBox")->value(), 777); },
            [](DiskDocument& disk) { EXPECT_EQ(disk.Speeds(), (std::vector<int>{10, 20, 777, 40, 50})); }},
        {"SavePrintOtherParaBtn", "修改打法成功",
            [](paraConfigDialog& d) {
                Child<QSpinBox>(d, "spinBox_smallStep")->setValue(99);
                Child<QComboBox>(d, "printMethcomboBox")->setCurrentIndex(5);
            },
            [](paraConfigDialog& d) {
                EXPECT_EQ(Child<QSpinBox>(d, "spinBox_smallStep")->value(), 99);
                EXPECT_EQ(Child<QComboBox>(d, "printMethcomboBox")->currentIndex(), 5);
            },
            [](DiskDocument& disk) {
                EXPECT_EQ(disk.Int("smallStepLength"), 99);
                EXPECT_EQ(disk.Int("curPrintModeIndex"), 5);
            }},
    };
    for (const FailedSaveCase& c : cases) {
        SCOPED_TRACE(c.button);
        // Also works after an earlier case, because each case removes its folder from this path
        // before it ends.
        WriteFile("json/para.json", TestDocument());
        ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
        paraConfigDialog dialog(nullptr);
        c.enter(dialog);

        // A folder in the file's place makes every write fail, even for root.
        fs::remove("json/para.json");
        // Comes after the dialog is built and filled, so only the save meets the obstacle, not the
        // loading.
        fs::create_directory("json/para.json");
        {
            // The block ends this watcher before the second click; two at once would compete for
            // the same box, and the lists of one would stay empty.
            MessageBoxWatcher boxes;
            Child<QPushButton>(dialog, c.button)->click();
            ASSERT_EQ(boxes.m_texts, std::vector<std::string>{"保存参数失败"});
            EXPECT_EQ(boxes.m_titles[0], "警告");
            EXPECT_EQ(boxes.m_parents[0], &dialog);
        }
        EXPECT_TRUE(fs::is_directory("json/para.json"));
        c.checkKept(dialog);

        // The file can be written again; another save (the flatbed
        // positions', say) writes what was stored before.
        fs::remove("json/para.json");
        // Writes the setter's memory, not the controls. A refused entry that had stayed in memory
        // would appear in the file here and break the comparison below.
        ASSERT_TRUE(EkParaSetter::GetInstance()->Save());
        EXPECT_EQ(DialogMembers(ReadFile("json/para.json")), DialogMembers(TestDocument()));

        // The entries still in the controls are saved, with the group's own
        // message.
        MessageBoxWatcher boxes;
        // Nothing is entered again: what reaches the file now is what the controls kept through
        // the failure.
        Child<QPushButton>(dialog, c.button)->click();
        ASSERT_EQ(boxes.m_texts, std::vector<std::string>{c.message});
        EXPECT_EQ(boxes.m_titles[0], "提示");
        DiskDocument disk;
        c.checkSaved(disk);
    }
}

// The form and the confirmations go through the installed translator.
TEST_F(ParaDialogTest, TextsFollowTheInstalledLanguage)
{
    struct Case {
        const char* qm;
        const char* title;
        const char* speedLabel;
        const char* message;
    };
    const Case cases[] = {
        {":/en_us.qm", "Parameter Configuration", "Print speed (IPS)", "Print parameters saved"},
        {":/zh_hk.qm", "參數設定", "打印速度IPS", "修改打印參數成功"},
    };
    MyQTranslator& translator = MyQTranslator::GetInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.qm);
        // Loaded and installed before the dialog is built, since the title and labels are checked
        // straight after construction.
        ASSERT_TRUE(translator.load(QString::fromLatin1(c.qm)));
        ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
        paraConfigDialog dialog(nullptr);
        EXPECT_EQ(dialog.windowTitle().toStdString(), c.title);
        EXPECT_EQ(Child<QLabel>(dialog, "label_10")->text().toStdString(), c.speedLabel);
        MessageBoxWatcher boxes;
        Child<QPushButton>(dialog, "SavePrintParaBtn")->click();
        // Removed only after the click, because the confirmation is translated when it is shown,
        // and before the next case loads another language into the same translator.
        QCoreApplication::removeTranslator(&translator);
        EXPECT_EQ(boxes.m_texts, std::vector<std::string>{c.message});
    }
}

} // namespace
