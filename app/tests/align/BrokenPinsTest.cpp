// The broken-nozzle editor: the head choice, what a head's channel fields
// show, what a save stores in "json/para.json" and shows afterwards, and the
// check pattern of the chosen head.
#include "AlignTestEnv.h"

#include "brokenPinsDlg.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

using namespace aligntest;
using Table = std::vector<std::vector<int>>;

// Each test calls Prepare itself, because the head count and the stored documents differ from case
// to case. Tables hold four rows per head: with both counted from 0, field f of head h is row 4 *
// h + f, so the second head's first field is row 4.
class BrokenPins : public ::testing::Test {
protected:
    void Prepare(int heads, const Documents& docs)
    {
        m_env.SetUp(heads, docs);
        // A failed ASSERT inside SetUp returns only from SetUp, so the failure is checked here
        // before an editor is built on a half-made environment.
        if (HasFatalFailure())
            return;
        m_editor = std::make_unique<brokenPinsDlg>();
        m_editor->show();
        m_head = m_editor->findChild<QComboBox*>("cbxHeadSelect");
        for (const char* name : {"plainTextEdit", "plainTextEdit_2", "plainTextEdit_3", "plainTextEdit_4"})
            m_fields.push_back(m_editor->findChild<QPlainTextEdit*>(name));
        ASSERT_NE(m_head, nullptr);
        ASSERT_EQ(m_fields.size(), 4u);
    }
    void TearDown() override
    {
        // The editor goes first, while the working folder and the recording link are still in
        // place. After a Prepare that stopped early the pointer is null and the reset does
        // nothing.
        m_editor.reset();
        m_env.TearDown();
    }

    std::vector<std::string> Fields() const
    {
        std::vector<std::string> texts;
        for (QPlainTextEdit* field : m_fields)
            texts.push_back(field->toPlainText().toStdString());
        return texts;
    }
    // Fills the fields from the first one on. A shorter list leaves the remaining fields as they
    // are; more than four texts would index past m_fields.
    void Type(const std::vector<const char*>& texts)
    {
        for (size_t i = 0; i < texts.size(); ++i)
            m_fields[i]->setPlainText(QString::fromUtf8(texts[i]));
    }
    void Save() { m_editor->findChild<QPushButton*>("btnSave")->click(); }

    // "BrokenPins"."ColorsLines" on disk.
    static Table Stored()
    {
        // A missing file, object or array gives an empty table, since Qt's JSON conversions return
        // empty values for these.
        Table table;
        for (const QJsonValue& row : DiskDocument()["BrokenPins"].toObject()["ColorsLines"].toArray()) {
            std::vector<int> lines;
            for (const QJsonValue& v : row.toArray())
                lines.push_back(v.toInt());
            table.push_back(lines);
        }
        return table;
    }

    // Declared before the editor, so it is also destroyed after it.
    AlignEnv m_env;
    std::unique_ptr<brokenPinsDlg> m_editor;
    // This pointer and those in m_fields belong to the dialog's child widgets and dangle once
    // m_editor is reset.
    QComboBox* m_head = nullptr;
    std::vector<QPlainTextEdit*> m_fields;
};

Documents WithPins(Table pins)
{
    Documents docs;
    docs.brokenPins = std::move(pins);
    return docs;
}

TEST_F(BrokenPins, FormShowsOneChoicePerHeadAndTheFirstHeadsLines)
{
    // Eight rows make two heads. A stored {0} stands for no broken nozzle and shows as an empty
    // field.
    Prepare(2, WithPins({{10, 20, 53}, {0}, {7}, {0}, {1}, {0}, {0}, {2, -4, 3}}));
    EXPECT_EQ(m_editor->windowTitle(), QString("Form"));
    EXPECT_EQ(m_editor->size(), QSize(767, 623));
    ASSERT_EQ(m_head->count(), 2);
    EXPECT_EQ(m_head->itemText(0), QString("喷头1"));
    EXPECT_EQ(m_head->itemText(1), QString("喷头2"));
    EXPECT_EQ(m_head->currentIndex(), 0);
    EXPECT_EQ(Fields(), (std::vector<std::string>{"10, 20, 53", "", "7", ""}));
    EXPECT_EQ(m_fields[2]->placeholderText(), QString("传入断针行号；示例: 10, 20, 22, 53"));

    m_head->setCurrentIndex(1);
    EXPECT_EQ(Fields(), (std::vector<std::string>{"1", "", "", "2, 3"})) << "numbers ≤ 0 are not read";
}

TEST_F(BrokenPins, SaveStoresTheReadableNumbersAndShowsThemNormalised)
{
    Prepare(2, WithPins({{0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}}));
    m_head->setCurrentIndex(1);
    // Stray spaces are accepted, 0 and -3 are dropped so that only 7 remains, and both "abc" and
    // the empty text end up as {0}. With the second head chosen, the results land in rows 4 to 7.
    Type({"10, 20,22 ,53", "0, -3, 7", "abc", ""});
    Save();
    EXPECT_EQ(Stored(), (Table{{0}, {0}, {0}, {0}, {10, 20, 22, 53}, {7}, {0}, {0}}));
    EXPECT_EQ(Fields(), (std::vector<std::string>{"10, 20, 22, 53", "7", "", ""}));
    EXPECT_EQ(m_head->currentIndex(), 1);
}

TEST_F(BrokenPins, SaveGrowsATableStoredForFewerHeads)
{
    // Eight rows cover two heads while the machine reports four, so the save has to extend the
    // table to 4 * 4 = 16 rows, the new ones holding {0}.
    Prepare(4, WithPins({{0}, {0}, {0}, {0}, {5}, {0}, {0}, {0}}));
    Type({"9", "", "", ""});
    Save();
    const Table stored = Stored();
    // Fatal, because the indexing below relies on all 16 rows.
    ASSERT_EQ(stored.size(), 16u);
    EXPECT_EQ(stored[0], std::vector<int>{9});
    EXPECT_EQ(stored[4], std::vector<int>{5}) << "the second head's entries are kept";
    for (size_t e = 8; e < 16; ++e)
        EXPECT_EQ(stored[e], std::vector<int>{0}) << e;
}

TEST_F(BrokenPins, SaveCreatesATableTheDocumentLacks)
{
    Documents docs;
    docs.brokenPins.reset();
    Prepare(1, docs);
    EXPECT_EQ(Fields(), (std::vector<std::string>{"", "", "", ""}));
    Type({"", "4", "", ""});
    Save();
    EXPECT_EQ(Stored(), (Table{{0}, {4}, {0}, {0}}));
}

TEST_F(BrokenPins, ShowingAgainDropsUnsavedTextAndReturnsToTheFirstHead)
{
    Prepare(2, WithPins({{3}, {0}, {0}, {0}, {0}, {0}, {0}, {0}}));
    m_head->setCurrentIndex(1);
    Type({"99", "98", "", ""});
    m_editor->hide();
    m_editor->show();
    EXPECT_EQ(m_head->currentIndex(), 0);
    EXPECT_EQ(Fields(), (std::vector<std::string>{"3", "", "", ""}));
    EXPECT_EQ(Stored()[4], std::vector<int>{0});
}

TEST_F(BrokenPins, FailedWriteWarnsAndKeepsTheTypedText)
{
    Prepare(1, WithPins({{0}, {0}, {0}, {0}}));
    // A folder where the document should be: it cannot be written.
    fs::remove("json/para.json");
    fs::create_directories("json/para.json");
    // Must exist before Save: a modal box holds up click() until it is closed, and the watcher's
    // timer accepts it from within the box's own event loop.
    BoxWatcher boxes;
    Type({"1,x", "", "", ""});
    Save();
    EXPECT_EQ(boxes.boxes, (std::vector<std::string>{"警告|保存失败"}));
    EXPECT_EQ(Fields()[0], "1,x");
    // The settings keep what the file holds: the refused table reaches no
    // later write of something else; the text stays to be saved again.
    Table table;
    ASSERT_TRUE(EkParaSetter::GetInstance()->GetBrokenPins(table));
    EXPECT_TRUE(table[0].empty()) << "no broken nozzle, as stored";
}

TEST_F(BrokenPins, CheckPatternOfTheChosenHead)
{
    Documents docs;
    // Both heads' patterns are listed, so printing for the wrong head would be recorded as 6001.
    for (int n : {6001, 6002})
        docs.patterns.push_back({n, "check"});
    Prepare(2, docs);
    m_head->setCurrentIndex(1);
    m_editor->findChild<QPushButton*>("btnPrintPatternBrokenPinsH1")->click();
    ASSERT_EQ(m_env.patterns.prints.size(), 1u);
    EXPECT_EQ(m_env.patterns.prints[0].number, 6002u);
    EXPECT_EQ(m_env.patterns.prints[0].flatbed, 0);
    EXPECT_TRUE(m_env.patterns.prints[0].colorMap.empty());
}

TEST_F(BrokenPins, WithoutHeadsNothingIsSavedOrPrinted)
{
    Documents docs;
    // The pattern is available, so the absence of a print comes from having no head to choose.
    docs.patterns.push_back({6001, "check"});
    Prepare(0, docs);
    EXPECT_EQ(m_head->count(), 0);
    const QJsonObject before = DiskDocument();
    Type({"5", "", "", ""});
    Save();
    m_editor->findChild<QPushButton*>("btnPrintPatternBrokenPinsH1")->click();
    EXPECT_EQ(DiskDocument(), before);
    EXPECT_TRUE(m_env.patterns.prints.empty());
}

} // namespace
