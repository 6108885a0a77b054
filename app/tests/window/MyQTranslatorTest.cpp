/*
 * Checks how the process-wide translator combines two sources of text: a compiled .qm file picked
 * with load(), and terms merged from JSON files for the code set with SetLang(). A typical test
 * selects both through useLanguage(), writes a JSON file into its fresh working folder, merges it
 * with LoadLangFile() and then looks texts up. Lookups go either straight to translate(), where an
 * unknown text comes back empty, or through Qt with the translator installed, where Qt falls back
 * to the source text. Tests that install the translator remove it again, because the object
 * outlives them.
 */
#include "MyQTranslator.h"
#include "WorkDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

// The translator is one process-wide object whose terms only grow, so every
// test below uses term keys of its own and does not depend on test order.
namespace {

// Serves as both lookup key and source text, so its bytes must equal the source stored in the
// compiled files.
const char kRestart[] = "请重启程序以使配置生效!";

// The file is closed when f goes out of scope, so its content is complete before a caller loads
// it. Writing stops at the terminating zero, and an empty string gives a file of zero bytes. A
// failed ASSERT leaves only this helper; the calling test runs on.
void writeText(const QString& path, const char* utf8)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(utf8);
}

// Null and empty strings both become "", so comparisons made through this helper cannot tell them
// apart.
std::string utf8(const QString& s)
{
    return s.toUtf8().toStdString();
}

class TranslatorTest : public WorkDirTest
{
protected:
    MyQTranslator& tr = MyQTranslator::GetInstance();

    // The code decides which JSON entry LoadLangFile() merges, while the .qm path decides the
    // compiled texts. Neither is derived from the other, so callers must pass a matching pair.
    void useLanguage(const char* code, const char* qm)
    {
        tr.SetLang(code);
        ASSERT_TRUE(tr.load(QString::fromLatin1(qm))) << qm;
    }
    // Asks the translator directly, without installing it. A text it does not know therefore shows
    // as "" instead of being hidden behind Qt's fallback to the source text.
    std::string translated(const char* context, const char* source)
    {
        return utf8(tr.translate(context, source));
    }
};

struct QmCase {
    // Becomes the suffix of the generated test name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    const char* code;
    const char* qm;
    const char* context;
    const char* source;
    const char* expected;
};

// The fixture already derives from a gtest class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class CompiledTranslationTest : public TranslatorTest, public ::testing::WithParamInterface<QmCase> {};

// Through Qt's own tr() path, with the translator installed as start-up does.
TEST_P(CompiledTranslationTest, InstalledTranslatorAnswersInItsLanguage)
{
    const QmCase& c = GetParam();
    useLanguage(c.code, c.qm);
    ASSERT_TRUE(QCoreApplication::installTranslator(&tr));
    const QString text = QCoreApplication::translate(c.context, c.source);
    // The answer is fetched first and the translator removed before the check, so a wrong text
    // cannot leave it installed for later tests.
    QCoreApplication::removeTranslator(&tr);
    EXPECT_EQ(utf8(text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Languages, CompiledTranslationTest, ::testing::Values(
    QmCase{"SimplifiedChinese", "zh_cn", ":/zh_cn.qm", "LanguageDlg", "OK", "确定"},
    QmCase{"English", "en_us", ":/en_us.qm", "MainDialog", kRestart,
           "Please restart the program for the settings to take effect!"},
    QmCase{"TraditionalChinese", "zh_hk", ":/zh_hk.qm", "MainDialog", kRestart,
           "請重新啟動程式以使設定生效!"},
    // Untranslated texts keep their source text.
    QmCase{"SourceTextKept", "zh_cn", ":/zh_cn.qm", "MainDialog", kRestart, kRestart}),
    [](const ::testing::TestParamInfo<QmCase>& info) { return std::string(info.param.name); });

TEST_F(TranslatorTest, PluginTranslationResourceIsPresent)
{
    EXPECT_TRUE(QFile::exists(":/en-us-plugin.qm"));
}

TEST_F(TranslatorTest, TermOverridesWinOverTheCompiledTranslationInEveryContext)
{
    useLanguage("zh_hk", ":/zh_hk.qm");
    // A plain QTranslator knows no terms, so it shows what the compiled file says by itself. That
    // text differs from the term below, which proves that a later match comes from the override.
    QTranslator compiled;
    ASSERT_TRUE(compiled.load(QStringLiteral(":/zh_hk.qm")));
    ASSERT_EQ(utf8(compiled.translate("LanguageDlg", "Select Your Language")), "選擇語言");
    writeText("terms.json", R"({"App": "Vantrel", "SaveTime": "2024-01-01",
        "Languages": [{"Lang": "zh_hk", "Terms": [{"Key": "Select Your Language", "Value": "請選擇您的語言"}]}]})");
    ASSERT_TRUE(tr.LoadLangFile("terms.json"));

    EXPECT_EQ(translated("LanguageDlg", "Select Your Language"), "請選擇您的語言");
    EXPECT_EQ(translated("AnyOtherContext", "Select Your Language"), "請選擇您的語言");
    // A text without a term still comes from the compiled translation.
    EXPECT_EQ(translated("MainDialog", kRestart), "請重新啟動程式以使設定生效!");

    ASSERT_TRUE(QCoreApplication::installTranslator(&tr));
    const QString viaQt = QCoreApplication::translate("paraConfigDialog", "Select Your Language");
    QCoreApplication::removeTranslator(&tr);
    EXPECT_EQ(utf8(viaQt), "請選擇您的語言");
}

TEST_F(TranslatorTest, MergesOnlyTheFirstEntryOfTheCurrentLanguage)
{
    useLanguage("en_us", ":/en_us.qm");
    // Entry 1: wrong letter case of the code. Entry 2: "Terms" is no array, so
    // it is passed over. Entry 3: the one merged (empty values and non-text
    // values are skipped; a repeated key takes the later value). Entry 4: a
    // second entry of the code, never read.
    writeText("terms.json", R"({"Languages": [
        {"Lang": "EN_US", "Terms": [{"Key": "merge.case", "Value": "wrong case"}]},
        {"Lang": "en_us", "Terms": {"Key": "merge.object", "Value": "not an array"}},
        {"Lang": "en_us", "Terms": [
            {"Key": "merge.kept", "Value": "kept"},
            {"Key": "merge.empty", "Value": ""},
            {"Key": "", "Value": "no key"},
            {"Key": "merge.number", "Value": 5},
            {"Key": "merge.twice", "Value": "first"},
            {"Key": "merge.twice", "Value": "second"}]},
        {"Lang": "en_us", "Terms": [{"Key": "merge.later", "Value": "later entry"}]}]})");
    // Loading succeeds although two entries of the same file are passed over; one usable entry for
    // the current language is enough.
    ASSERT_TRUE(tr.LoadLangFile("terms.json"));

    const struct {
        const char* key;
        const char* expected; // "" : no term, and the compiled file has none
    } cases[] = {
        {"merge.kept", "kept"},   {"merge.twice", "second"}, {"merge.empty", ""},
        {"merge.number", ""},     {"merge.case", ""},        {"merge.object", ""},
        {"merge.later", ""},      {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(translated("Ctx", c.key), c.expected) << c.key;
}

// An empty "Value" is no translation: it neither blanks the compiled one nor
// an earlier term of the same key.
TEST_F(TranslatorTest, AnEmptyTermLeavesTheCompiledTranslation)
{
    useLanguage("zh_hk", ":/zh_hk.qm");
    const char compiled[] = "請重新啟動程式以使設定生效!";
    ASSERT_EQ(translated("MainDialog", kRestart), compiled);
    // Two files are needed: the first sets a term, and the second then gives the same key an empty
    // value, which must not erase it.
    writeText("first.json", R"({"Languages": [{"Lang": "zh_hk", "Terms": [
        {"Key": "empty.after.term", "Value": "earlier term"}]}]})");
    ASSERT_TRUE(tr.LoadLangFile("first.json"));
    writeText("empty.json", (std::string(R"({"Languages": [{"Lang": "zh_hk", "Terms": [{"Key": ")") + kRestart +
                             R"(", "Value": ""}, {"Key": "empty.after.term", "Value": ""}]}]})")
                                .c_str());
    // The entry and its Terms array are there, so the load counts as a success even though both
    // values are empty and nothing is merged.
    ASSERT_TRUE(tr.LoadLangFile("empty.json"));

    EXPECT_EQ(translated("MainDialog", kRestart), compiled);
    EXPECT_EQ(translated("AnyContext", "empty.after.term"), "earlier term");
    ASSERT_TRUE(QCoreApplication::installTranslator(&tr));
    const QString viaQt = QCoreApplication::translate("MainDialog", kRestart);
    QCoreApplication::removeTranslator(&tr);
    EXPECT_EQ(utf8(viaQt), compiled);
}

TEST_F(TranslatorTest, LaterFileAddsTermsAndReplacesEqualKeys)
{
    useLanguage("en_us", ":/en_us.qm");
    writeText("a.json", R"({"Languages": [{"Lang": "en_us", "Terms": [
        {"Key": "later.a", "Value": "a1"}, {"Key": "later.b", "Value": "b1"}]}]})");
    writeText("b.json", R"({"Languages": [{"Lang": "en_us", "Terms": [
        {"Key": "later.b", "Value": "b2"}, {"Key": "later.c", "Value": "c2"}]}]})");
    ASSERT_TRUE(tr.LoadLangFile("a.json"));
    ASSERT_TRUE(tr.LoadLangFile(std::string("b.json")));
    // Only a.json has this key, so its survival shows that the second load merges into the terms
    // and does not replace them as a whole.
    EXPECT_EQ(translated("X", "later.a"), "a1");
    EXPECT_EQ(translated("X", "later.b"), "b2");
    EXPECT_EQ(translated("X", "later.c"), "c2");
}

// A form pads some labels with blanks; the term names the text without them,
// and the padding stays where the form put it.
TEST_F(TranslatorTest, ATermMatchesATextPaddedWithBlanks)
{
    useLanguage("en_us", ":/en_us.qm");
    // The text is looked up as written first, then without its outer blanks. "  padded.exact" has
    // two blanks and so misses the key with one; stripped, it finds "exact" and gets both blanks
    // back, giving "  exact".
    writeText("padded.json", R"({"Languages": [{"Lang": "en_us", "Terms": [
        {"Key": "光油墨量", "Value": "Varnish amount"}, {"Key": "padded.exact", "Value": "exact"},
        {"Key": " padded.exact", "Value": "padded key"}]}]})");
    ASSERT_TRUE(tr.LoadLangFile("padded.json"));
    const struct {
        const char* source;
        const char* expected; // "": no term, and the compiled file has none
    } cases[] = {
        {"光油墨量", "Varnish amount"},
        {"  光油墨量", "  Varnish amount"},
        {"光油墨量 ", "Varnish amount "},
        {"\t光油墨量\n", "\tVarnish amount\n"},
        {"\xE3\x80\x80光油墨量", "\xE3\x80\x80Varnish amount"}, // the ideographic space
        // A key written with its blank wins over the bare one.
        {" padded.exact", "padded key"},
        {"  padded.exact", "  exact"},
        // Inner blanks are part of the text.
        {"光油 墨量", ""},
        {"  ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(translated("modConfigDialog", c.source), c.expected) << c.source;
}

TEST_F(TranslatorTest, ReadsAFileWhosePathIsUtf8)
{
    useLanguage("en_us", ":/en_us.qm");
    ASSERT_TRUE(QDir().mkdir(QString::fromUtf8("术语")));
    // The file opens with a UTF-8 byte order mark, which the loader must accept ahead of the JSON.
    writeText(QString::fromUtf8("术语/参数.json"),
              "\xEF\xBB\xBF{\"Languages\": [{\"Lang\": \"en_us\", \"Terms\": "
              "[{\"Key\": \"打印速度\", \"Value\": \"Print speed\"}]}]}");
    ASSERT_TRUE(tr.LoadLangFile(path(QString::fromUtf8("术语/参数.json")).toUtf8().toStdString()));
    EXPECT_EQ(translated("EkParamWidgetComboBox", "打印速度"), "Print speed");
}

// Qt takes a plain function pointer as message handler, which can capture nothing, so the
// collected messages have to live in globals.
QtMessageHandler g_previousHandler = nullptr;
QStringList g_critical;

// Messages of other types are dropped while this handler is installed; they are not passed on to
// the previous one.
void collectCritical(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type == QtCriticalMsg)
        g_critical << msg;
}

TEST_F(TranslatorTest, RejectedFilesLeaveTheTermsAlone)
{
    useLanguage("en_us", ":/en_us.qm");
    const struct {
        const char* name;
        const char* content; // nullptr: the file does not exist
        bool parseError;
    } cases[] = {
        {"missing", nullptr, false},
        {"broken json: brackets left open",
         R"({"Languages": [{"Lang": "en_us", "Terms": [{"Key": "reject.broken", "Value": "x"}])", true},
        {"empty text", "", true},
        {"no Languages member", R"({"Terms": [{"Key": "reject.none", "Value": "x"}]})", false},
        {"Languages is an empty array", R"({"Languages": []})", false},
        {"Languages is an object",
         R"({"Languages": {"Lang": "en_us", "Terms": [{"Key": "reject.object", "Value": "x"}]}})", false},
        {"no entry for en_us",
         R"({"Languages": [{"Lang": "zh_hk", "Terms": [{"Key": "reject.other", "Value": "x"}]}]})", false},
        {"the en_us entry has no Terms array",
         R"({"Languages": [{"Lang": "en_us", "Terms": "reject.text"}]})", false},
    };
    for (const auto& c : cases) {
        const QString file = QStringLiteral("case.json");
        // Removes the file of the preceding case; otherwise a case with null content would load
        // that one instead of finding no file.
        QFile::remove(file);
        if (c.content)
            writeText(file, c.content);
        g_critical.clear();
        g_previousHandler = qInstallMessageHandler(collectCritical);
        const bool ok = tr.LoadLangFile(file.toStdString());
        // The previous handler returns before the checks, so the capture covers the load alone.
        qInstallMessageHandler(g_previousHandler);

        EXPECT_FALSE(ok) << c.name;
        // Comparing whole lists demands exactly one critical message with this text. Files that
        // parse but have the wrong shape, and a file that does not exist, must be refused without
        // any.
        if (c.parseError)
            EXPECT_EQ(g_critical, QStringList{QString::fromUtf8("JSON格式错误")}) << c.name;
        else
            EXPECT_TRUE(g_critical.isEmpty()) << c.name;
    }
    // Terms stay in the shared object, so one look after the loop catches a merge from any case.
    // "reject.broken" is the telling one: its term is complete before the text breaks off, and
    // still must not be taken over.
    for (const char* key : {"reject.broken", "reject.none", "reject.object", "reject.other"})
        EXPECT_EQ(translated("Ctx", key), "") << key;
}

} // namespace
