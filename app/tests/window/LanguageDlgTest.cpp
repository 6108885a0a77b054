/*
 * Checks how the choice of language is kept in `language.ini` and how the dialog that asks for it
 * behaves. The first tests call the static read and write functions on files of known content,
 * covering damaged values, untouched neighbouring lines and writes that fail. The later ones drive
 * the dialog by click, mouse drag and key press, then compare its result and `Choice()` with what
 * the file holds. The file name is relative, so each test depends on its fixture's working folder,
 * and a loop over several cases must reset the file itself.
 */
#include "LanguageDlg.h"
#include "WorkDir.h"
#include "../param_store/FileSizeLimit.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QMouseEvent>
#include <QPushButton>
#include <QRawFont>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Writes the bytes as given, without line-end conversion, so the CR LF case reaches the reader
// unchanged. Truncating drops what an earlier round left.
void writeFile(const char* content)
{
    QFile f("language.ini");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Gives an empty array both for an empty file and for one that cannot be opened. Fatal assertions
// are not possible here, as they need a function that returns nothing.
QByteArray readFile()
{
    QFile f("language.ini");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class LanguageIniTest : public WorkDirTest {};

// The numbers are 0 for Simplified Chinese, 1 for English, 2 for Traditional Chinese and 3 for no
// choice yet, so that the user is asked.
struct StoredCase {
    const char* name;
    const char* content; // nullptr: no file
    int expected;
};

// Joins the folder fixture with the parameter interface, so each stored case starts in a folder of
// its own.
class ReadLanguageTest : public WorkDirTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(ReadLanguageTest, GivesTheStoredChoiceOrAsk)
{
    // A null content leaves the folder without the file, while "" makes an empty one; these are
    // two separate cases.
    if (GetParam().content)
        writeFile(GetParam().content);
    EXPECT_EQ(LanguageDlg::ReadLanguage(), GetParam().expected);
}

// A number outside 0 to 3, an empty value or a missing key reads as 3. Section and key match
// without regard to case, blanks around the key and value are dropped, and of two equal sections
// the first counts. A value with an unmatched quote reads as 0, unlike the empty value.
INSTANTIATE_TEST_SUITE_P(Files, ReadLanguageTest, ::testing::Values(
    StoredCase{"NoFile", nullptr, 3},
    StoredCase{"SimplifiedChinese", "[Config]\nLanguage=0\n", 0},
    StoredCase{"English", "[Config]\nLanguage=1\n", 1},
    StoredCase{"TraditionalChinese", "[Config]\nLanguage=2\n", 2},
    StoredCase{"Ask", "[Config]\nLanguage=3\n", 3},
    StoredCase{"UnknownValue", "[Config]\nLanguage=7\n", 3},
    StoredCase{"Negative", "[Config]\nLanguage=-1\n", 3},
    StoredCase{"Overflowing", "[Config]\nLanguage=99999999999\n", 3},
    StoredCase{"EmptyValue", "[Config]\nLanguage=\n", 3},
    StoredCase{"NoKey", "[Config]\nOther=1\n", 3},
    StoredCase{"KeyInOtherSection", "[Other]\nLanguage=1\n[Config]\n", 3},
    StoredCase{"CaseAndBlanksAndCrLf", "[config]\r\n  language = 2 \r\n", 2},
    StoredCase{"FirstSectionCounts", "[Config]\nLanguage=1\n[Config]\nLanguage=2\n", 1},
    StoredCase{"DoubleQuoted", "[Config]\nLanguage=\"1\"\n", 1},
    StoredCase{"SingleQuoted", "[Config]\nLanguage='2'\n", 2},
    StoredCase{"UnmatchedQuote", "[Config]\nLanguage=\"1\n", 0},
    StoredCase{"EmptyFile", "", 3}),
    [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

TEST_F(LanguageIniTest, WriteThenReadRoundTrips)
{
    // An unknown 7 reads back as 3. The closing 0 gives the file a known end state, so the check
    // after the loop shows that six writes leave one section with one key and pile nothing up.
    const struct {
        int written;
        int read;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 3}, {0, 0}};
    for (const auto& c : cases) {
        LanguageDlg::WriteLanguage(c.written);
        EXPECT_EQ(LanguageDlg::ReadLanguage(), c.read) << "written " << c.written;
    }
    EXPECT_EQ(readFile(), QByteArray("[Config]\nLanguage=0\n"));
}

TEST_F(LanguageIniTest, SaveLanguageStoresEnglishOrSimplifiedChinese)
{
    LanguageDlg::SaveLanguage(true);
    EXPECT_EQ(LanguageDlg::ReadLanguage(), 1);
    LanguageDlg::SaveLanguage(false);
    EXPECT_EQ(LanguageDlg::ReadLanguage(), 0);
}

TEST_F(LanguageIniTest, WriteKeepsTheRestOfTheFile)
{
    // Three places for the value: over the existing key, at the end of its section but before the
    // blank line that follows, and in a new section at the end of the file.
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"; chosen at first start\n[Other]\nA=5\n[Config]\nLanguage=2\nX=1\n",
         "; chosen at first start\n[Other]\nA=5\n[Config]\nLanguage=1\nX=1\n"},
        {"[Config]\nX=1\n\n[Other]\nA=5\n", "[Config]\nX=1\nLanguage=1\n\n[Other]\nA=5\n"},
        {"[Other]\nA=5\n", "[Other]\nA=5\n[Config]\nLanguage=1\n"},
    };
    for (const auto& c : cases) {
        writeFile(c.before);
        LanguageDlg::WriteLanguage(1);
        EXPECT_EQ(readFile(), QByteArray(c.after)) << c.before;
    }
}

TEST_F(LanguageIniTest, UnwritableFileLeavesTheChoiceOpen)
{
    // A folder in the file's place cannot be written even by root.
    ASSERT_TRUE(QDir().mkdir("language.ini"));
    // The call has to come back normally although nothing can be stored; the read then finds no
    // file to open and answers 3, as when there is none.
    LanguageDlg::WriteLanguage(1);
    EXPECT_EQ(LanguageDlg::ReadLanguage(), 3);
}

// The file is replaced whole: a write that cannot finish (a size limit here,
// as a full disk would) leaves the stored choice and every other line as they
// were, and nothing else in the folder.
TEST_F(LanguageIniTest, AWriteThatFailsPartWayKeepsTheFileAsItWas)
{
    const char before[] = "; chosen at first start\n[Config]\nLanguage=0\n";
    writeFile(before);
    {
        // The text is 44 bytes long, so a limit of 8 stops the write part way. The block ends the
        // limit before the checks and the second write.
        FileSizeLimit limit(8);
        LanguageDlg::WriteLanguage(1);
    }
    EXPECT_EQ(readFile(), QByteArray(before));
    EXPECT_EQ(LanguageDlg::ReadLanguage(), 0);
    // Hidden and system entries are listed too, so a temporary file left behind under a dotted
    // name would show up.
    EXPECT_EQ(QDir(".").entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"language.ini"});

    // The same call without the limit succeeds, which proves that the limit, and not the content,
    // stopped the first one.
    LanguageDlg::WriteLanguage(1);
    EXPECT_EQ(readFile(), QByteArray("; chosen at first start\n[Config]\nLanguage=1\n"));
}

class LanguageDlgTest : public WorkDirTest
{
protected:
    // Reports a missing widget by name but still returns null, since a function with a result
    // cannot use a fatal assertion. Most callers use the pointer at once, so a renamed widget has
    // to be renamed in these tests too.
    template <typename T>
    static T* child(const LanguageDlg& dlg, const char* name)
    {
        T* w = dlg.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
};

TEST_F(LanguageDlgTest, IsAFramelessToolWindowWithoutMinimiseButton)
{
    LanguageDlg dlg;
    const Qt::WindowFlags flags = dlg.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Tool));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(dlg.testAttribute(Qt::WA_TranslucentBackground));
    // A child counts as visible only when its window is, so without this the check on `minBtn`
    // would pass whatever the dialog did.
    dlg.show();
    EXPECT_FALSE(child<QPushButton>(dlg, "minBtn")->isVisible());
    EXPECT_TRUE(child<QPushButton>(dlg, "closeBtn")->isVisible());
}

// The form's "宋体" is the Chinese serif of fonts-noto-cjk, whose own glyphs
// carry the dialog's Chinese text, not a Latin sans relying on fallbacks.
TEST_F(LanguageDlgTest, SongTiIsTheNotoCjkSerif)
{
    LanguageDlg dlg;
    // Fonts from a style sheet are applied when a widget is polished, normally at its first show.
    // This dialog is not shown, so the polish is asked for here.
    dlg.ensurePolished();
    for (const char* name : {"titleLabel", "languageComboBox", "OKBtn"}) {
        SCOPED_TRACE(name);
        const QFont font = child<QWidget>(dlg, name)->font();
        EXPECT_EQ(font.family().toStdString(), "宋体");
        // `family()` above is the name asked for; `QFontInfo` tells which installed font it was
        // matched to.
        EXPECT_EQ(QFontInfo(font).family().toStdString(), "Noto Serif CJK SC");
        // A raw font is one physical font without fallbacks, so a glyph borrowed from another font
        // does not count.
        const QRawFont primary = QRawFont::fromFont(font);
        ASSERT_TRUE(primary.isValid());
        for (const QChar c : QString::fromUtf8("简体中文"))
            EXPECT_TRUE(primary.supportsCharacter(c)) << c.unicode();
    }
}

TEST_F(LanguageDlgTest, PreselectsTheStoredChoice)
{
    // The index is that of the box's item, not always the stored number: a stored 2 is a valid
    // choice for `ReadLanguage`, yet the dialog preselects item 0, as it does for 7 or for no
    // file.
    const struct {
        const char* content;
        int index;
    } cases[] = {{nullptr, 0}, {"[Config]\nLanguage=0\n", 0}, {"[Config]\nLanguage=1\n", 1},
                 {"[Config]\nLanguage=2\n", 0}, {"[Config]\nLanguage=7\n", 0}};
    for (const auto& c : cases) {
        QFile::remove("language.ini");
        if (c.content)
            writeFile(c.content);
        LanguageDlg dlg;
        EXPECT_EQ(child<QComboBox>(dlg, "languageComboBox")->currentIndex(), c.index)
            << (c.content ? c.content : "no file");
    }
}

TEST_F(LanguageDlgTest, OkStoresTheChosenItemAndAccepts)
{
    const struct {
        const char* item;
        int stored;
    } cases[] = {{"English(US)", 1}, {"简体中文(中国)", 0}};
    for (const auto& c : cases) {
        QFile::remove("language.ini");
        LanguageDlg dlg;
        dlg.show();
        QComboBox* combo = child<QComboBox>(dlg, "languageComboBox");
        // Finding the item by its label ties the words the user sees to the stored number, even if
        // the items change places.
        const int index = combo->findText(QString::fromUtf8(c.item));
        ASSERT_GE(index, 0) << c.item;
        combo->setCurrentIndex(index);
        child<QPushButton>(dlg, "OKBtn")->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(LanguageDlg::ReadLanguage(), c.stored) << c.item;
        EXPECT_EQ(dlg.Choice(), c.stored) << c.item;
    }
}

// A choice the file cannot take closes the dialog as a stored one does, with
// no box of its own: the dialog still gives the choice, for the start-up to
// run in it and to tell, in that language, that the next start asks again.
TEST_F(LanguageDlgTest, OkWhoseChoiceCannotBeStoredStillGivesTheChoice)
{
    const struct {
        const char* what;
        bool full;
        const char* after;
    } cases[] = {{"stored", false, "[Config]\nLanguage=1\n"}, {"a full disk", true, "[Config]\nLanguage=0\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Stores 0 while item 1 is chosen below, so the file's content afterwards tells whether
        // the write went through.
        writeFile("[Config]\nLanguage=0\n");
        LanguageDlg dlg;
        dlg.show();
        child<QComboBox>(dlg, "languageComboBox")->setCurrentIndex(1);
        std::vector<std::string> seen;
        QTimer poll;
        // No box is expected. Should one open, it would hold `click()` in its own event loop, so
        // this timer notes its text and closes it, and the test fails with that text instead of
        // hanging.
        QObject::connect(&poll, &QTimer::timeout, [&seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible())
                return;
            seen.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
            box->done(QMessageBox::Ok);
        });
        poll.start(5);
        {
            // The limit covers only the click and is lifted at the end of the block, before the
            // file is read back.
            std::unique_ptr<FileSizeLimit> limit;
            if (c.full)
                limit = std::make_unique<FileSizeLimit>(8);
            child<QPushButton>(dlg, "OKBtn")->click();
        }
        poll.stop();
        // The streamed part is evaluated only when the expectation fails, so `front()` is not
        // called on an empty list.
        EXPECT_TRUE(seen.empty()) << seen.front();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.Choice(), 1);
        EXPECT_EQ(readFile(), QByteArray(c.after));
    }
}

TEST_F(LanguageDlgTest, FirstStartAcceptedAsOfferedStoresSimplifiedChinese)
{
    LanguageDlg dlg;
    dlg.show();
    child<QPushButton>(dlg, "OKBtn")->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(readFile(), QByteArray("[Config]\nLanguage=0\n"));
}

TEST_F(LanguageDlgTest, CloseRejectsAndStoresNothing)
{
    LanguageDlg dlg;
    dlg.show();
    // Picks something other than the offered item first, so that closing has a changed choice to
    // throw away.
    child<QComboBox>(dlg, "languageComboBox")->setCurrentIndex(1);
    child<QPushButton>(dlg, "closeBtn")->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(QFile::exists("language.ini"));
}

// Drags in dialog coordinates: only a left-button drag that starts on the
// title bar and stays on it moves the window.
TEST_F(LanguageDlgTest, DragsOnlyByTheTitleBar)
{
    LanguageDlg dlg;
    dlg.move(100, 100);
    dlg.show();
    const int bar = child<QWidget>(dlg, "titlebarWidget")->height();
    ASSERT_GT(bar, 10);
    ASSERT_LT(bar, dlg.height());
    // The move adds 4 to the y value, so it has to fit in the bar as well: with a bar of 30, a
    // press at 15 ends at 19, while `below` is 50.
    const int inBar = bar / 2;
    const int below = bar + 20;

    const struct {
        int pressY;
        int moveY;
        Qt::MouseButton button;
        // The pointer goes from x 50 to 80 and 4 down, so a window that follows moves by (30, 4).
        QPoint expectedShift;
    } cases[] = {
        {inBar, inBar, Qt::LeftButton, {30, 4}},
        {below, below, Qt::LeftButton, {0, 0}},
        {below, inBar, Qt::LeftButton, {0, 0}},
        {inBar, inBar, Qt::RightButton, {0, 0}},
    };
    for (const auto& c : cases) {
        // Read again in each round, because the first one moves the window.
        const QPoint start = dlg.pos();
        const QPoint pressLocal(50, c.pressY);
        const QPoint moveLocal(50 + 30, c.moveY + 4);
        // Global positions follow the window's place at the press.
        QMouseEvent press(QEvent::MouseButtonPress, pressLocal, start + pressLocal, c.button,
                          c.button, Qt::NoModifier);
        // Sent straight to the dialog, so the positions are its own and no child widget under the
        // point takes the event first.
        QApplication::sendEvent(&dlg, &press);
        // A move event names no button as its cause; the held one is given in the set of pressed
        // buttons.
        QMouseEvent move(QEvent::MouseMove, moveLocal, start + moveLocal, Qt::NoButton, c.button,
                         Qt::NoModifier);
        QApplication::sendEvent(&dlg, &move);
        // Ends the press, so that no drag is carried into the next round.
        QMouseEvent release(QEvent::MouseButtonRelease, moveLocal, start + moveLocal, c.button,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &release);
        const QPoint shift = dlg.pos() - start;
        EXPECT_EQ(std::make_pair(shift.x(), shift.y()),
                  std::make_pair(c.expectedShift.x(), c.expectedShift.y()))
            << "press y " << c.pressY << " move y " << c.moveY;
    }
}

} // namespace

// At first start the keyboard alone: Tab, the arrows, Escape and Enter in
// any order move between the choice and OK, and Enter then stores the
// choice and accepts; nothing ends the dialog without a language.
TEST_F(LanguageDlgTest, KeysNeverEndTheDialogWithoutALanguage)
{
    // Every row ends in Return or keypad Enter, and the dialog must stay open until that last key.
    // Escape therefore may not close it.
    const struct {
        const char* name;
        std::vector<Qt::Key> keys;
    } cases[] = {
        {"Tab Enter", {Qt::Key_Tab, Qt::Key_Return}},
        {"Tab Tab Enter", {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}},
        {"Tab Tab Tab Enter", {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Enter}},
        {"Backtab Enter", {Qt::Key_Backtab, Qt::Key_Return}},
        {"Down Enter", {Qt::Key_Down, Qt::Key_Return}},
        {"Tab Down Right Enter", {Qt::Key_Tab, Qt::Key_Down, Qt::Key_Right, Qt::Key_Return}},
        {"Tab Left Up Enter", {Qt::Key_Tab, Qt::Key_Left, Qt::Key_Up, Qt::Key_Return}},
        {"Escape Enter", {Qt::Key_Escape, Qt::Key_Return}},
        {"Enter", {Qt::Key_Enter}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove("language.ini");
        LanguageDlg dlg;
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        // No widget has the focus until the window is active, and the loop below needs one to send
        // keys to.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
        for (Qt::Key key : c.keys) {
            ASSERT_TRUE(dlg.isVisible()) << "ended before Enter";
            // Asked again before each key, as Tab or an arrow may have moved the focus.
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            EXPECT_TRUE(focus->objectName() == "languageComboBox" || focus->objectName() == "OKBtn")
                << focus->objectName().toStdString();
            QTest::keyClick(focus, key);
        }
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        // Items 0 and 1 have the same numbers as their stored values, so this holds whichever item
        // the arrows ended on.
        EXPECT_EQ(LanguageDlg::ReadLanguage(), child<QComboBox>(dlg, "languageComboBox")->currentIndex());
    }
}

// Exactly the choice and OK take keyboard focus, and each looks different
// with it than without it.
TEST_F(LanguageDlgTest, EveryFocusableControlShowsItsFocus)
{
    LanguageDlg dlg;
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    QStringList focusable;
    for (QWidget* w : dlg.findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&dlg))
            focusable << w->objectName();
    // Sorted so that the order of the children does not matter; capitals come before small
    // letters, which puts `OKBtn` first.
    focusable.sort();
    EXPECT_EQ(focusable, (QStringList{"OKBtn", "languageComboBox"}));
    QWidget* combo = child<QWidget>(dlg, "languageComboBox");
    QWidget* ok = child<QWidget>(dlg, "OKBtn");
    // Each control takes its turn as the one looked at, while the other holds the focus for the
    // picture without it. The focus is thus the only thing the test changes between the two
    // pictures.
    for (auto pair : {std::make_pair(combo, ok), std::make_pair(ok, combo)}) {
        QWidget* w = pair.first;
        SCOPED_TRACE(w->objectName().toStdString());
        pair.second->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pair.second->hasFocus(); }));
        const QImage without = w->grab().toImage();
        w->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->hasFocus(); }));
        const QImage with = w->grab().toImage();
        EXPECT_NE(with, without) << "focus does not show";
    }
}
