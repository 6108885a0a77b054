// The translation sources stay in step with the code: regenerating them from
// the sources and forms adds and drops nothing, and every text the operator
// sees has a finished English and Traditional Chinese translation.
#include <gtest/gtest.h>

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

#include <map>
#include <set>
#include <string>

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

TsFile LoadCommitted(const char* name)
{
    TsFile file;
    QString error;
    EXPECT_TRUE(ReadTs(kTsDir + name, &file, &error)) << error.toStdString();
    return file;
}

const char* const kCheckedFiles[] = {"en_us.ts", "zh_hk.ts", "en-us-plugin.ts"};
const char* const kAllFiles[] = {"en_us.ts", "zh_hk.ts", "zh_cn.ts", "en-us-plugin.ts"};

QJsonObject LoadJson(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The keys with a non-empty value, per language, of a JSON term file.
std::map<QString, QSet<QString>> LoadTerms(const QString& path)
{
    std::map<QString, QSet<QString>> terms;
    for (const auto language : LoadJson(path).value("Languages").toArray()) {
        QSet<QString>& keys = terms[language.toObject().value("Lang").toString()];
        for (const auto term : language.toObject().value("Terms").toArray())
            if (!term.toObject().value("Value").toString().isEmpty())
                keys.insert(term.toObject().value("Key").toString());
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
    ASSERT_EQ(update.exitCode(), 0) << update.readAll().toStdString();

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
    for (const char* name : kCheckedFiles) {
        const TsFile file = LoadCommitted(name);
        ASSERT_FALSE(file.empty()) << name;
        const bool english = QString::fromLatin1(name).startsWith(QLatin1String("en"));
        QStringList faults;
        for (const auto& [key, message] : file) {
            const QString& source = std::get<1>(key);
            if (!message.finished || message.translation.trimmed().isEmpty())
                faults << Describe(key) + QStringLiteral(": not translated");
            else if (Placeholders(message.translation) != Placeholders(source))
                faults << Describe(key) + QStringLiteral(": the %-arguments differ in \"") + message.translation + '"';
            // The language menu names Simplified Chinese in its own script.
            else if (english && HasHan(message.translation)
                     && !(std::get<0>(key) == QLatin1String("LanguageDlg") && message.translation == source))
                faults << Describe(key) + QStringLiteral(": Chinese left in \"") + message.translation + '"';
        }
        EXPECT_TRUE(faults.isEmpty()) << name << ":\n  " << faults.join("\n  ").toStdString();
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
