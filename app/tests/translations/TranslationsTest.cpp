// The translation sources stay in step with the code: regenerating them from
// the sources and forms adds and drops nothing, and every text the operator
// sees has a finished English and Traditional Chinese translation: English
// without Chinese or full-width punctuation and with one name for each term,
// Traditional Chinese in Hong Kong forms and wording, neither with a stray
// shortcut marker nor a typing error of the source. The term files, which win
// over the translations in every context, are held to the same.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#ifdef VANTREL_OPENCC
#include <opencc/opencc.h>
#endif

namespace {

const QString kSourceDir = QStringLiteral(VANTREL_SOURCE_DIR);
const QString kTsDir = kSourceDir + QStringLiteral("/app/translations/");
const char* const kUpdateCommand = "scripts/i18n-update.sh";

struct TsMessage {
    QString translation;
    bool finished = false;
};

// (context, source, comment) → translation
using TsKey = std::tuple<QString, QString, QString>;
using TsFile = std::map<TsKey, TsMessage>;

QString Describe(const TsKey& key)
{
    return QStringLiteral("[%1] \"%2\"").arg(std::get<0>(key), std::get<1>(key));
}

bool ReadTs(const QString& path, TsFile* out, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open ") + path;
        return false;
    }
    QXmlStreamReader xml(&file);
    QString context, source, comment;
    TsMessage message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("name")) {
                context = xml.readElementText();
            } else if (name == QLatin1String("message")) {
                source.clear();
                comment.clear();
                message = TsMessage();
            } else if (name == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (name == QLatin1String("comment")) {
                comment = xml.readElementText();
            } else if (name == QLatin1String("translation")) {
                const QString type = xml.attributes().value(QLatin1String("type")).toString();
                message.finished = type.isEmpty();
                message.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            (*out)[TsKey(context, source, comment)] = message;
        }
    }
    if (xml.hasError()) {
        *error = path + QStringLiteral(": ") + xml.errorString();
        return false;
    }
    return true;
}

QSet<QString> Placeholders(const QString& text)
{
    static const QRegularExpression placeholder(QStringLiteral("%L?\\d+"));
    QSet<QString> found;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext())
        found.insert(it.next().captured());
    return found;
}

bool HasHan(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

// The ideographic space and the CJK and full-width punctuation ("：", "，",
// "。", "！", "（", "、", "「", "【", "《", ...), and the full-width forms of
// Latin letters and digits: none belongs in an English text.
bool HasFullWidthOrCjkPunctuation(const QString& text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x3000 && u <= 0x303F) || (u >= 0xFE10 && u <= 0xFE1F) || (u >= 0xFE30 && u <= 0xFE6F)
            || (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

// An "&" in a shown text marks the next character as the keyboard shortcut
// (and disappears, or underlines it); "&&" shows one "&".
bool HasShortcutMarker(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&'))
            ++i;
        else
            return true;
    }
    return false;
}

// Mainland wording that a character-by-character conversion leaves in a
// Traditional Chinese text, with the Hong Kong term used instead
// (app/translations/glossary.md).
const std::pair<const char*, const char*> kMainlandTerms[] = {
    {"保存", "儲存"}, {"導入", "匯入"}, {"導出", "匯出"}, {"獲取", "讀取 or 取得"},
    {"通信", "通訊"}, {"字節", "位元組"}, {"高級", "進階"}, {"文本框", "文字方塊"},
    {"配置", "設定 or 設定檔"}, {"當前", "目前"}, {"分辨率", "解像度"}, {"添加", "新增 or 加入"},
    {"打開", "開啟"}, {"搜索", "搜尋"}, {"創建", "建立"}, {"新建", "建立"},
    {"加載", "載入"}, {"支持", "支援"}, {"點擊", "按"}, {"自定義", "自訂"},
    {"撤消", "復原"}, {"撤銷", "復原"}, {"下位機", "控制板"},
    // The language menu: it switches to Simplified Chinese, and says so.
    {"漢語", "簡體中文"}, {"英語", "英文"},
};

// Typing errors of the source texts, which no translation carries on: the
// wrong word (in either script), then the right one.
const std::pair<const char*, const char*> kSourceTypos[] = {
    {"玻离", "玻璃"}, {"玻離", "玻璃"}, {"不一置", "不一致"},
};

enum class Script { English, TraditionalChinese, SimplifiedChinese };

Script ScriptOf(const QString& language)
{
    if (language.startsWith(QLatin1String("en")))
        return Script::English;
    return language.startsWith(QLatin1String("zh_hk")) ? Script::TraditionalChinese : Script::SimplifiedChinese;
}

// The language menu names Simplified Chinese in its own script, in every
// language.
bool NamesSimplifiedChinese(const TsKey& key, const QString& translation)
{
    return std::get<0>(key) == QLatin1String("LanguageDlg") && translation == std::get<1>(key);
}

// What is wrong with one translation, short of its Hong Kong forms.
QStringList MessageFaults(Script script, const TsKey& key, const TsMessage& message)
{
    const QString& source = std::get<1>(key);
    const QString& text = message.translation;
    QStringList faults;
    if (!message.finished || text.trimmed().isEmpty())
        return {Describe(key) + QStringLiteral(": not translated")};
    if (Placeholders(text) != Placeholders(source))
        faults << Describe(key) + QStringLiteral(": the %-arguments differ in \"") + text + '"';
    if (HasShortcutMarker(text) && !HasShortcutMarker(source))
        faults << Describe(key) + QStringLiteral(": \"&\" would mark a shortcut in \"") + text
                + QStringLiteral("\" (write \"&&\" for an ampersand)");
    if (script == Script::English) {
        if (HasHan(text) && !NamesSimplifiedChinese(key, text))
            faults << Describe(key) + QStringLiteral(": Chinese left in \"") + text + '"';
        if (HasFullWidthOrCjkPunctuation(text))
            faults << Describe(key) + QStringLiteral(": full-width punctuation in \"") + text + '"';
    } else {
        for (const auto& [typo, right] : kSourceTypos)
            if (text.contains(QString::fromUtf8(typo)))
                faults << Describe(key) + QStringLiteral(": \"") + QString::fromUtf8(typo)
                        + QStringLiteral("\" is a typing error of the source, write ") + QString::fromUtf8(right)
                        + QStringLiteral(" (\"") + text + QStringLiteral("\")");
    }
    if (script == Script::TraditionalChinese) {
        for (const auto& [mainland, hongKong] : kMainlandTerms)
            if (text.contains(QString::fromUtf8(mainland)))
                faults << Describe(key) + QStringLiteral(": \"") + QString::fromUtf8(mainland)
                        + QStringLiteral("\" is mainland wording, Hong Kong writes ") + QString::fromUtf8(hongKong)
                        + QStringLiteral(" (\"") + text + QStringLiteral("\")");
    }
    return faults;
}

// Standard Traditional forms that the Hong Kong conversion swaps for a
// variant and that the texts keep: the conversion's form, then ours.
const std::pair<const char*, const char*> kKeptForms[] = {
    // 溫 is the standard form, and the one the temperature panel's page title
    // ("溫度") writes.
    {"温", "溫"},
    // 台 as in 台板 and 平台, which the conversion leaves alone; only the
    // phrase 台面 becomes 枱面.
    {"枱面", "台面"},
};

// The Simplified-to-Traditional (Hong Kong) conversion of OpenCC; a text in
// Hong Kong forms comes out of it unchanged.
class HongKongForms {
public:
    HongKongForms()
    {
#ifdef VANTREL_OPENCC
        m_converter = opencc_open("s2hk.json");
        if (m_converter == reinterpret_cast<opencc_t>(-1)) {
            m_converter = nullptr;
            m_unusable = std::string("OpenCC has no s2hk conversion: ") + opencc_error();
        }
#else
        m_unusable = "the test was built without OpenCC (libopencc-dev)";
#endif
    }
    ~HongKongForms()
    {
#ifdef VANTREL_OPENCC
        if (m_converter != nullptr)
            opencc_close(m_converter);
#endif
    }
    HongKongForms(const HongKongForms&) = delete;
    HongKongForms& operator=(const HongKongForms&) = delete;

    // Empty when the conversion can be used, else why not.
    const std::string& Unusable() const { return m_unusable; }

    // The text in Hong Kong forms, or a null string when it could not be
    // converted.
    QString Convert(const QString& text) const
    {
#ifdef VANTREL_OPENCC
        const QByteArray utf8 = text.toUtf8();
        char* converted = opencc_convert_utf8(m_converter, utf8.constData(), static_cast<size_t>(utf8.size()));
        if (converted == nullptr)
            return QString();
        QString result = QString::fromUtf8(converted);
        opencc_convert_utf8_free(converted);
        if (result.isNull())
            result = QLatin1String("");
        return result;
#else
        Q_UNUSED(text);
        return QString();
#endif
    }

private:
#ifdef VANTREL_OPENCC
    opencc_t m_converter = nullptr;
#endif
    std::string m_unusable;
};

// A Traditional Chinese text that is not in Hong Kong forms: Simplified
// characters left, or Taiwan forms.
QString ConversionFault(const HongKongForms& forms, const TsKey& key, const QString& text)
{
    if (NamesSimplifiedChinese(key, text))
        return QString();
    QString converted = forms.Convert(text);
    if (converted.isNull())
        return Describe(key) + QStringLiteral(": OpenCC could not convert \"") + text + '"';
    for (const auto& [variant, kept] : kKeptForms)
        converted.replace(QString::fromUtf8(variant), QString::fromUtf8(kept));
    if (converted == text)
        return QString();
    return Describe(key) + QStringLiteral(": \"") + text + QStringLiteral("\" is not in Hong Kong forms: \"")
        + converted + '"';
}

TsFile LoadCommitted(const char* name)
{
    TsFile file;
    QString error;
    EXPECT_TRUE(ReadTs(kTsDir + name, &file, &error)) << error.toStdString();
    return file;
}

const char* const kAllFiles[] = {"en_us.ts", "zh_hk.ts", "zh_cn.ts", "en-us-plugin.ts"};

QJsonObject LoadJson(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The JSON term files, which the console's translator puts over the
// translations of their texts in every context.
const char* const kTermFiles[] = {"app/distfiles/json/params/all_params_lang.json",
                                  "plugins/distfiles/plugins/plugins_lang.json"};

// The terms of a JSON term file, per language: key → value.
std::map<QString, std::map<QString, QString>> LoadTermValues(const QString& path)
{
    std::map<QString, std::map<QString, QString>> terms;
    for (const auto language : LoadJson(path).value("Languages").toArray()) {
        auto& values = terms[language.toObject().value("Lang").toString()];
        for (const auto term : language.toObject().value("Terms").toArray())
            values[term.toObject().value("Key").toString()] = term.toObject().value("Value").toString();
    }
    return terms;
}

// The keys with a non-empty value, per language, of a JSON term file.
std::map<QString, QSet<QString>> LoadTerms(const QString& path)
{
    std::map<QString, QSet<QString>> terms;
    for (const auto& [language, values] : LoadTermValues(path)) {
        QSet<QString>& keys = terms[language];
        for (const auto& [key, value] : values)
            if (!value.isEmpty())
                keys.insert(key);
    }
    return terms;
}

void ExpectTermsFor(const QSet<QString>& shown, const std::map<QString, QSet<QString>>& terms, const char* what)
{
    for (const char* lang : {"en_us", "zh_hk"}) {
        QStringList missing;
        const auto found = terms.find(QString::fromLatin1(lang));
        for (const QString& text : shown)
            if (found == terms.end() || !found->second.contains(text))
                missing << text;
        missing.sort();
        EXPECT_TRUE(missing.isEmpty()) << lang << ": " << what << " without a translation:\n  "
                                       << missing.join("\n  ").toStdString();
    }
}

} // namespace

TEST(TranslationSources, RegeneratedFromTheCodeTheyAddAndDropNothing)
{
    const QString lupdate = QStringLiteral(VANTREL_LUPDATE);
    if (!QFile::exists(lupdate))
        GTEST_SKIP() << "lupdate is not installed at " << lupdate.toStdString();
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());

    QProcess update;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUPDATE"), lupdate);
    update.setProcessEnvironment(env);
    update.setWorkingDirectory(kSourceDir);
    update.setProcessChannelMode(QProcess::MergedChannels);
    update.start(QStringLiteral("/bin/sh"), {kSourceDir + QLatin1Char('/') + kUpdateCommand, out.path()});
    ASSERT_TRUE(update.waitForFinished(90000)) << "the update script did not end";
    ASSERT_EQ(update.exitStatus(), QProcess::NormalExit);
    const QString said = QString::fromLocal8Bit(update.readAll());
    ASSERT_EQ(update.exitCode(), 0) << said.toStdString();
    // lupdate warns of a call it cannot read ("Cannot invoke tr() like
    // this"): a text it may have missed, and noise that hides the next one.
    EXPECT_TRUE(said.trimmed().isEmpty()) << "the update script warned:\n" << said.toStdString();

    for (const char* name : kAllFiles) {
        const TsFile committed = LoadCommitted(name);
        TsFile regenerated;
        QString error;
        ASSERT_TRUE(ReadTs(out.path() + QLatin1Char('/') + name, &regenerated, &error)) << error.toStdString();
        ASSERT_FALSE(regenerated.empty()) << name;
        QStringList missing, stale;
        for (const auto& [key, message] : regenerated)
            if (committed.count(key) == 0)
                missing << Describe(key);
        for (const auto& [key, message] : committed)
            if (regenerated.count(key) == 0)
                stale << Describe(key);
        EXPECT_TRUE(missing.isEmpty()) << name << ": texts in the code but not in the file (run " << kUpdateCommand
                                       << " and translate them):\n  " << missing.join("\n  ").toStdString();
        EXPECT_TRUE(stale.isEmpty()) << name << ": texts no longer in the code (run " << kUpdateCommand << "):\n  "
                                     << stale.join("\n  ").toStdString();
    }
}

TEST(TranslationSources, EveryTextHasAFinishedTranslation)
{
    for (const char* name : kAllFiles) {
        const TsFile file = LoadCommitted(name);
        ASSERT_FALSE(file.empty()) << name;
        const Script script = ScriptOf(QString::fromLatin1(name));
        QStringList faults;
        for (const auto& [key, message] : file)
            faults << MessageFaults(script, key, message);
        EXPECT_TRUE(faults.isEmpty()) << name << ":\n  " << faults.join("\n  ").toStdString();
    }
}

TEST(TranslationSources, TraditionalChineseIsInHongKongForms)
{
    const HongKongForms forms;
    // The package list installs OpenCC: without it the check is missing, not passed.
    ASSERT_EQ(forms.Unusable(), "");
    const TsFile file = LoadCommitted("zh_hk.ts");
    ASSERT_FALSE(file.empty());
    QStringList faults;
    for (const auto& [key, message] : file) {
        const QString fault = ConversionFault(forms, key, message.translation);
        if (!fault.isEmpty())
            faults << fault;
    }
    EXPECT_TRUE(faults.isEmpty()) << "zh_hk.ts:\n  " << faults.join("\n  ").toStdString();
}

// The English the forms' own design gives (glossary.md), kept as it stands
// even where it names a term otherwise.
const char* const kFormGivenContexts[] = {"EngineerDlg", "UvLampDialog"};

// A setting's label says what the setting is, where a button of the same
// Chinese text acts: "平台复位" is the main window's "Y Home" button and the
// configuration's "Reset table before print" setting; "选择喷头" is the
// flash-spit page's "Select Heads" button and the print page's "Heads"
// setting (the width of the print page's settings at 1366 pixels wants the
// short label too).
const std::pair<const char*, const char*> kSettingLabels[] = {{"modConfigDialog", "平台复位"},
                                                              {"PrintControlDlg", "选择喷头"}};

struct ShownEnglish {
    QString where; // the context, or the term file
    QString source;
    QString english;
};

// Every English text the console and its plug-ins show, with where: the
// translations, less the form-given ones, the forms' placeholder titles and
// the setting labels above, and the English terms of the term files.
std::vector<ShownEnglish> LoadShownEnglish()
{
    std::vector<ShownEnglish> shown;
    for (const char* name : {"en_us.ts", "en-us-plugin.ts"}) {
        for (const auto& [key, message] : LoadCommitted(name)) {
            const QString& context = std::get<0>(key);
            const QString& source = std::get<1>(key);
            // "Dialog" is the placeholder title of every form, each named in English after its form.
            if (source == QLatin1String("Dialog")
                || std::any_of(std::begin(kFormGivenContexts), std::end(kFormGivenContexts),
                               [&context](const char* given) { return context == QLatin1String(given); })
                || std::any_of(std::begin(kSettingLabels), std::end(kSettingLabels),
                               [&](const auto& label) {
                                   return context == QLatin1String(label.first)
                                       && source == QString::fromUtf8(label.second);
                               }))
                continue;
            shown.push_back({context, source, message.translation});
        }
    }
    for (const char* file : kTermFiles) {
        const auto terms = LoadTermValues(kSourceDir + QLatin1Char('/') + QLatin1String(file));
        const auto english = terms.find(QStringLiteral("en_us"));
        EXPECT_NE(english, terms.end()) << file;
        if (english == terms.end())
            continue;
        for (const auto& [key, value] : english->second)
            shown.push_back({QString::fromLatin1(file).section(QLatin1Char('/'), -1), key, value});
    }
    return shown;
}

// The Chinese texts shown under more than one English name. A form's blanks
// around a label ("  光油墨量") are no part of its name: the translator's
// terms match the text without them, and so does this check.
QStringList OneNameFaults(const std::vector<ShownEnglish>& shownTexts)
{
    // source → English → where it is shown
    std::map<QString, std::map<QString, QStringList>> names;
    for (const ShownEnglish& text : shownTexts)
        names[text.source.trimmed()][text.english.trimmed()] << text.where;
    QStringList faults;
    for (const auto& [source, english] : names) {
        if (english.size() < 2)
            continue;
        QStringList shown;
        for (const auto& [text, contexts] : english)
            shown << '"' + text + QStringLiteral("\" (") + contexts.join(QStringLiteral(", ")) + ')';
        faults << '"' + source + QStringLiteral("\": ") + shown.join(QStringLiteral(", "));
    }
    return faults;
}

TEST(TranslationSources, EachChineseTermHasOneEnglishName)
{
    const std::vector<ShownEnglish> shown = LoadShownEnglish();
    ASSERT_FALSE(shown.empty());
    const QStringList faults = OneNameFaults(shown);
    EXPECT_TRUE(faults.isEmpty()) << "one Chinese text, several English names (app/translations/glossary.md):\n  "
                                  << faults.join("\n  ").toStdString();
}

TEST(TranslationChecks, OneNameIsCheckedWithoutTheFormsBlanks)
{
    const struct {
        const char* name;
        std::vector<ShownEnglish> shown;
        bool fault;
    } cases[] = {
        {"a padded label and its term, two names",
         {{"modConfigDialog", "  光油墨量", "  Varnish ink"}, {"all_params_lang.json", "光油墨量", "Varnish amount"}},
         true},
        {"a padded label and its term, one name",
         {{"modConfigDialog", "  光油墨量", "  Varnish amount"}, {"all_params_lang.json", "光油墨量", "Varnish amount"}},
         false},
        {"a blank only in the English", {{"A", "白墨墨量", " White ink amount"}, {"B", "白墨墨量", "White ink amount"}},
         false},
        {"two contexts, two names", {{"A", "保存", "Save"}, {"B", "保存", "Store"}}, true},
        {"inner blanks count", {{"A", "光油墨量", "Varnish amount"}, {"B", "光油墨量", "Varnish  amount"}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!OneNameFaults(c.shown).isEmpty(), c.fault) << c.name;
}

// The words of the trade (glossary.md): a text that holds the Chinese term
// names it in English with the term's one English name, in any letter case,
// whether the text is a label, a message, a parameter or a plug-in's.
const std::pair<const char*, const char*> kEnglishTerms[] = {
    {"双向", "bidirectional"},
    {"单向", "unidirectional"},
    {"羽化", "feathering"},
    {"彩条", "color bar"},
    {"彩条间隔", "color bar spacing"},
    {"彩条间距", "color bar spacing"},
    {"跳白", "skip blank"},
    {"介质", "media"},
    {"材质", "media"},
    {"高增量", "dpi boost"},
    {"高速通道", "dpi boost"},
    {"打印方式", "print method"},
    {"切分点", "split point"},
    {"步进基准值", "step factor"},
    {"无效的份数", "invalid copy count"},
    {"无效的打印份数", "invalid copy count"},
    {"设备详情", "device info"},
    {"设备信息", "device info"},
    {"汉语", "simplified chinese"},
    {"英语", "english"},
    {"网络配置成功", "connected"},
    {"按键进行打印", "print button"},
    {"台板", "flatbed"},
    {"小车", "carriage"},
    {"光油", "varnish"},
    {"闪喷", "spit"},
    {"压墨", "purge"},
    {"清洗", "clean"},
    {"喷嘴", "nozzle"},
    {"断孔", "broken nozzle"},
    {"墨站", "ink station"},
    {"墨栈", "station"},
    {"墨序", "ink order"},
    {"白墨", "white"},
    {"彩墨", "color"},
    {"套色", "color reg"},
    {"步进", "step"},
    {"分辨率", "resolution"},
    {"板卡", "board"},
    {"电压", "voltage"},
    {"波形", "waveform"},
};

TEST(TranslationSources, EachTermHasItsEnglishNameInEveryText)
{
    const std::vector<ShownEnglish> shown = LoadShownEnglish();
    ASSERT_FALSE(shown.empty());
    QStringList faults;
    for (const ShownEnglish& text : shown)
        for (const auto& [term, english] : kEnglishTerms)
            if (text.source.contains(QString::fromUtf8(term))
                && !text.english.simplified().contains(QLatin1String(english), Qt::CaseInsensitive))
                faults << QStringLiteral("[%1] \"%2\": \"%3\" does not say \"%4\" for %5")
                              .arg(text.where, text.source, text.english, QLatin1String(english),
                                   QString::fromUtf8(term));
    EXPECT_TRUE(faults.isEmpty()) << "a term without its English name (app/translations/glossary.md):\n  "
                                  << faults.join("\n  ").toStdString();
}

TEST(TranslationSources, TermFilesFollowTheRulesOfTheirLanguage)
{
    for (const char* file : kTermFiles) {
        const auto terms = LoadTermValues(kSourceDir + QLatin1Char('/') + QLatin1String(file));
        ASSERT_FALSE(terms.empty()) << file;
        QStringList faults;
        std::set<QString> withTypo;
        for (const auto& [language, values] : terms)
            for (const auto& [key, value] : values) {
                TsMessage message;
                message.translation = value;
                message.finished = true;
                faults << MessageFaults(ScriptOf(language), TsKey(language, key, QString()), message);
                if (std::any_of(std::begin(kSourceTypos), std::end(kSourceTypos),
                                [&key = key](const auto& typo) { return key.contains(QString::fromUtf8(typo.first)); }))
                    withTypo.insert(key);
            }
        // A text with a typing error is mended in every language, the
        // Simplified Chinese of its source too.
        for (const QString& key : withTypo)
            for (const char* mended : {"en_us", "zh_hk", "zh_cn"})
                if (terms.count(mended) == 0 || terms.at(mended).count(key) == 0)
                    faults << QStringLiteral("[%1] \"%2\": no term mends it").arg(QLatin1String(mended), key);
        EXPECT_TRUE(faults.isEmpty()) << file << ":\n  " << faults.join("\n  ").toStdString();
    }
}

// The checks above, on the faults they guard and on the mended texts.
TEST(TranslationChecks, EachMessageCheckCatchesItsFault)
{
    const struct {
        Script script;
        const char* context;
        const char* source;
        const char* translation;
        const char* fault; // a part of the one fault expected, or none
    } cases[] = {
        {Script::English, "MainDialog", "网络配置成功", "Network：set up！", "full-width punctuation"},
        {Script::English, "MainDialog", "网络配置成功", "Network (set up)、", "full-width punctuation"},
        {Script::English, "MainDialog", "网络配置成功", "Network set up!", nullptr},
        {Script::English, "MainDialog", "网络配置成功", "网络配置成功", "Chinese left"},
        {Script::English, "LanguageDlg", "简体中文(中国)", "简体中文(中国)", nullptr},
        {Script::English, "PrintTaskTableDlg", "添加打印", "Add & Print", "mark a shortcut"},
        {Script::English, "PrintTaskTableDlg", "添加打印", "Add && Print", nullptr},
        {Script::English, "PrintTaskTableDlg", "添加打印", "Add to Tasks", nullptr},
        {Script::English, "MainDialog", "&文件", "&File", nullptr},
        {Script::English, "MainDialog", "第%1页", "Page", "%-arguments differ"},
        {Script::TraditionalChinese, "MainDialog", "保存成功", "保存成功", "Hong Kong writes 儲存"},
        {Script::TraditionalChinese, "MainDialog", "导入配置", "導入設定", "Hong Kong writes 匯入"},
        {Script::TraditionalChinese, "MainDialog", "保存成功", "儲存成功", nullptr},
        {Script::TraditionalChinese, "PrintTaskTableDlg", "添加打印", "加入&打印", "mark a shortcut"},
        {Script::TraditionalChinese, "MainDialog", "网络配置成功", "網絡配置成功", "Hong Kong writes 設定"},
        {Script::TraditionalChinese, "MainDialog", "网络配置成功", "網絡設定成功", nullptr},
        {Script::TraditionalChinese, "ControlDialog", "当前小车位置", "當前小車位置", "Hong Kong writes 目前"},
        {Script::TraditionalChinese, "PrintControlDlg", "分辨率:", "分辨率:", "Hong Kong writes 解像度"},
        {Script::TraditionalChinese, "PrintTaskTableDlg", "添加任务", "添加任務", "Hong Kong writes 新增 or 加入"},
        {Script::TraditionalChinese, "MainDialog", "打开文件", "打開檔案", "Hong Kong writes 開啟"},
        {Script::TraditionalChinese, "MainDialog", "未搜索到打印机", "未搜索到打印機", "Hong Kong writes 搜尋"},
        {Script::TraditionalChinese, "AddTaskDlg", "创建文件失败", "創建檔案失敗", "Hong Kong writes 建立"},
        {Script::TraditionalChinese, "PrintControlDlg", "新建文件夹失败", "新建資料夾失敗", "Hong Kong writes 建立"},
        {Script::TraditionalChinese, "PrintTaskTableDlg", "加载样式", "加載樣式", "Hong Kong writes 載入"},
        {Script::TraditionalChinese, "PrintControlDlg", "不支持", "不支持", "Hong Kong writes 支援"},
        {Script::TraditionalChinese, "AlignDialog", "点击\"计算\"", "點擊\"計算\"", "Hong Kong writes 按"},
        {Script::TraditionalChinese, "all_params_lang.json", "自定义羽化比例", "自定義羽化比例", "Hong Kong writes 自訂"},
        {Script::TraditionalChinese, "PrintControlDlg", "撤消", "撤消", "Hong Kong writes 復原"},
        {Script::TraditionalChinese, "modConfigDialog", "撤销", "撤銷", "Hong Kong writes 復原"},
        {Script::TraditionalChinese, "modConfigDialog", "撤销", "復原", nullptr},
        {Script::TraditionalChinese, "MainDialog", "保存到下位机失败", "儲存到下位機失敗", "Hong Kong writes 控制板"},
        {Script::TraditionalChinese, "MainDialog", "汉语", "漢語", "Hong Kong writes 簡體中文"},
        {Script::TraditionalChinese, "MainDialog", "英语", "英語", "Hong Kong writes 英文"},
        {Script::TraditionalChinese, "MainDialog", "汉语", "簡體中文", nullptr},
        // The source's typing errors, in both Chinese scripts.
        {Script::TraditionalChinese, "AlignDialog", "玻离01", "玻離01", "typing error"},
        {Script::TraditionalChinese, "AlignDialog", "玻离01", "玻璃01", nullptr},
        {Script::TraditionalChinese, "GeneralTemperWidget", "温度通道数和配置不一置", "溫度通道數和設定不一置",
         "typing error"},
        {Script::SimplifiedChinese, "AlignDialog", "玻离01", "玻离01", "typing error"},
        {Script::SimplifiedChinese, "AlignDialog", "玻离01", "玻璃01", nullptr},
        {Script::SimplifiedChinese, "ControlDialog", "当前小车位置", "当前小车位置", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.translation);
        TsMessage message;
        message.translation = QString::fromUtf8(c.translation);
        message.finished = true;
        const QStringList faults = MessageFaults(
            c.script, TsKey(QString::fromUtf8(c.context), QString::fromUtf8(c.source), QString()), message);
        if (c.fault == nullptr) {
            EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        } else {
            ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString();
            EXPECT_TRUE(faults.front().contains(QString::fromUtf8(c.fault))) << faults.front().toStdString();
        }
    }
}

TEST(TranslationChecks, SimplifiedOrNonHongKongFormsAreCaught)
{
    const HongKongForms forms;
    // The package list installs OpenCC: without it the check is missing, not passed.
    ASSERT_EQ(forms.Unusable(), "");
    const struct {
        const char* context;
        const char* source;
        const char* translation;
        bool fault;
    } cases[] = {
        {"MainDialog", "网络配置成功", "网络配置成功", true},
        {"MainDialog", "网络配置成功", "網络配置成功", true},
        {"MainDialog", "网络配置成功", "網絡配置成功", false},
        // The kept standard forms, and the Simplified form they replace.
        {"GeneralTemperWidget", "保存温度成功", "儲存溫度成功", false},
        {"GeneralTemperWidget", "保存温度成功", "儲存温度成功", true},
        {"EngineerDlg", "台面宽度:", "台面寬度:", false},
        {"LanguageDlg", "简体中文(中国)", "简体中文(中国)", false},
        {"LanguageDlg", "简体中文(中国)", "简体中文", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.translation);
        const QString fault = ConversionFault(
            forms, TsKey(QString::fromUtf8(c.context), QString::fromUtf8(c.source), QString()),
            QString::fromUtf8(c.translation));
        EXPECT_EQ(!fault.isEmpty(), c.fault) << fault.toStdString();
    }
}

TEST(TranslationSources, ParameterTextsHaveEnglishAndTraditionalChinese)
{
    const QString folder = kSourceDir + QStringLiteral("/app/distfiles/json/params/");
    // Every Chinese title, remark and option title a parameter editor shows.
    QSet<QString> shown;
    auto take = [&shown](const QJsonObject& item) {
        for (const char* member : {"Title", "Remark"}) {
            const QString text = item.value(QLatin1String(member)).toString();
            if (HasHan(text))
                shown.insert(text);
        }
    };
    const QJsonArray params = LoadJson(folder + "all_params.json").value("Params").toArray();
    ASSERT_FALSE(params.isEmpty());
    for (const auto param : params) {
        take(param.toObject());
        for (const auto option : param.toObject().value("Options").toArray())
            take(option.toObject());
    }
    ASSERT_FALSE(shown.isEmpty());
    ExpectTermsFor(shown, LoadTerms(folder + "all_params_lang.json"), "parameter texts");
}

// A selector is labelled with its parameter's title; an option of the same
// title would read "Skip blank: Skip blank", in every language.
TEST(TranslationSources, NoParameterOptionIsNamedLikeItsParameter)
{
    const QJsonArray params =
        LoadJson(kSourceDir + QStringLiteral("/app/distfiles/json/params/all_params.json")).value("Params").toArray();
    ASSERT_FALSE(params.isEmpty());
    QStringList faults;
    for (const auto param : params) {
        const QString title = param.toObject().value("Title").toString();
        for (const auto option : param.toObject().value("Options").toArray())
            if (option.toObject().value("Title").toString() == title)
                faults << param.toObject().value("Uid").toString() + QStringLiteral(": \"") + title + '"';
    }
    EXPECT_TRUE(faults.isEmpty()) << "options named like their parameter:\n  " << faults.join("\n  ").toStdString();
}

TEST(TranslationSources, PluginPageTitlesHaveEnglishAndTraditionalChinese)
{
    const QString folder = kSourceDir + QStringLiteral("/plugins/distfiles/plugins/");
    const QJsonObject list = LoadJson(folder + "plugins.json");
    const QString langFile = list.value("LangFile").toString();
    ASSERT_FALSE(langFile.isEmpty()) << "the plug-in list names no term file for its page titles";
    QSet<QString> titles;
    for (const auto entry : list.value("Plugins").toArray())
        titles.insert(entry.toObject().value("Title").toString());
    ASSERT_FALSE(titles.isEmpty());
    ExpectTermsFor(titles, LoadTerms(folder + langFile), "plug-in page titles");
}

namespace {

// An English text that glues a number to a word: a letter right before a
// %-argument or a digit ("Head%1", "board2OK", "parameter1"). A translation
// equal to its source is the form's own text ("C1", "1Pass") and stays.
QString GluedNumberFault(const TsKey& key, const QString& english)
{
    static const QRegularExpression glued(QStringLiteral("[A-Za-z](%\\d|\\d)"));
    if (english == std::get<1>(key))
        return QString();
    const QRegularExpressionMatch match = glued.match(english);
    if (!match.hasMatch())
        return QString();
    return Describe(key) + QStringLiteral(": a number glued to a word (\"") + match.captured(0)
        + QStringLiteral("\") in \"") + english + '"';
}

// Code that glues a number to a translated text instead of giving the
// number to the translation as %1: the translation can neither place the
// number nor space it ("Failed to save parameter" + "1", "Head" + 1 + ",").
const struct {
    const char* what;
    const char* pattern;
} kGluingCode[] = {
    {"a translated text followed by a number",
     R"((\btr|\btranslate)\((\s*"[^"]*"\s*,)?\s*"[^"]*"\s*\)\s*\+\s*(QString::number\(|QStringLiteral\(\s*"\d|QLatin1String\(\s*"\d|"\d))"},
    {"a number followed by a translated text", R"(QString::number\([^;]*\)\s*\+\s*(\btr|\btranslate)\()"},
    {"a translated text and a number joined outside the translation",
     R"((QString|QStringLiteral)\(\s*"%1 ?%2"\s*\)\s*\.arg\(\s*(\btr|\btranslate)\()"},
};

QStringList GluingCodeFaults(const QString& path, const QString& code)
{
    QStringList faults;
    for (const auto& rule : kGluingCode) {
        const QRegularExpression pattern(QString::fromUtf8(rule.pattern));
        for (auto it = pattern.globalMatch(code); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const int line = code.left(match.capturedStart()).count('\n') + 1;
            faults << QStringLiteral("%1:%2: %3: %4")
                          .arg(path)
                          .arg(line)
                          .arg(QString::fromUtf8(rule.what), match.captured(0).simplified());
        }
    }
    return faults;
}

TEST(TranslationSources, NoEnglishTextGluesANumberToAWord)
{
    QStringList faults;
    for (const char* name : {"en_us.ts", "en-us-plugin.ts"}) {
        for (const auto& [key, message] : LoadCommitted(name)) {
            const QString fault = GluedNumberFault(key, message.translation);
            if (!fault.isEmpty())
                faults << QString::fromLatin1(name) + QStringLiteral(" ") + fault;
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n  ").toStdString();
}

TEST(TranslationSources, NoCodeGluesANumberToATranslatedText)
{
    QStringList faults;
    int files = 0;
    for (const char* folder : {"app", "plugins", "pluginlibs"}) {
        QDirIterator it(kSourceDir + '/' + folder, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = path.mid(kSourceDir.size() + 1);
            if (relative.contains(QLatin1String("/tests/")))
                continue;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            faults << GluingCodeFaults(relative, QString::fromUtf8(file.readAll()));
            ++files;
        }
    }
    EXPECT_GT(files, 100);
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n  ").toStdString();
}

// The two checks above on the faults they guard and on their mends.
TEST(TranslationChecks, GluedNumbersAreCaught)
{
    const struct {
        const char* source;
        const char* english;
        bool glued;
    } texts[] = {
        {"喷头%1", "Head%1", true},
        {"导入波形到指定板卡%1成功", "Load waveform to board%1OK", true},
        {"保存参数失败1", "Failed to save parameter1", true},
        {"喷头%1", "Head %1", false},
        {"保存参数失败%1", "Failed to save parameters (%1)", false},
        {"C1", "C1", false},
        {"单向", "Unidirectional", false},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.english);
        const TsKey key(QStringLiteral("Ctx"), QString::fromUtf8(t.source), QString());
        EXPECT_EQ(!GluedNumberFault(key, QString::fromUtf8(t.english)).isEmpty(), t.glued);
    }

    const struct {
        const char* code;
        bool glued;
    } code[] = {
        {R"(Inform(tr("保存参数失败") + "1");)", true},
        {R"(Inform(this, tr("保存参数失败") + QStringLiteral("1"));)", true},
        {"headers << tr(\"喷头\")\n    + QString::number(r + 1);", true},
        {R"(return QCoreApplication::translate("W", "喷头") + QString::number(board + 1);)", true},
        {R"(tr("导入波形到指定板卡") + QString::number(board + 1) + tr("成功"))", true},
        {R"(heads += QString::number(e->nozzle + 1) + tr(","))", true},
        {R"(QMessageBox::warning(this, QString("%1%2").arg(tr("台板")).arg(i + 1), text);)", true},
        {R"(select->addItem(QStringLiteral("%1 %2").arg(tr("喷头")).arg(h + 1));)", true},
        {R"(Inform(false, tr("保存参数失败%1").arg(1));)", false},
        {R"(ui->label->setText(tr("高度:") + Number(z) + " mm");)", false},
        {R"(headers << tr("水平间距") + " mm";)", false},
    };
    for (const auto& c : code) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(!GluingCodeFaults(QStringLiteral("x.cpp"), QString::fromUtf8(c.code)).isEmpty(), c.glued);
    }
}

} // namespace
