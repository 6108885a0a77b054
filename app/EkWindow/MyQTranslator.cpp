/*
 * Looks a text up first among terms merged from JSON files, then in the compiled translation
 * loaded into the base QTranslator. SetLang has to run before LoadLangFile, which takes terms only
 * for the code set at that moment. One shared mutex guards both the code and the term map: changes
 * hold it exclusively, lookups hold it shared.
 */
#include "MyQTranslator.h"

#include "CJsonObject.hpp"

#include <QFile>
#include <QTextStream>
#include <QtDebug>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerTranslationResources()
{
    Q_INIT_RESOURCE(translations);
}

MyQTranslator& MyQTranslator::GetInstance()
{
    // The resource lives in a static library; referencing its initialiser
    // here is what keeps the linker from dropping it.
    static std::once_flag resources;
    std::call_once(resources, registerTranslationResources);
    static MyQTranslator instance;
    return instance;
}

MyQTranslator::MyQTranslator() : QTranslator(nullptr) {}

MyQTranslator::~MyQTranslator() = default;

void MyQTranslator::SetLang(const std::string& code)
{
    std::unique_lock lock(m_mutex);
    // Another language's terms would win over the new language's own
    // translations where its term file names no term.
    if (code != m_lang)
        m_terms.clear();
    m_lang = code;
}

std::string MyQTranslator::Lang() const
{
    std::shared_lock lock(m_mutex);
    return m_lang;
}

// Returns false when the file can't be opened or parsed, or has no usable entry for the language;
// the terms merged earlier then stay as they were.
bool MyQTranslator::LoadLangFile(std::string path)
{
    QFile file(QString::fromUtf8(path.data(), int(path.size())));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    const QString text = stream.readAll();
    file.close();

    neb::CJsonObject root;
    if (!root.Parse(text.toUtf8().toStdString())) {
        qCritical() << "JSON格式错误";
        return false;
    }

    neb::CJsonObject& languages = root["Languages"];
    if (!languages.IsArray() || languages.GetArraySize() < 1)
        return false;

    // Lang() takes the lock itself and the mutex is not recursive, so this call must stay outside
    // any locked section.
    const std::string lang = Lang();
    const int count = languages.GetArraySize();
    for (int i = 0; i < count; ++i) {
        neb::CJsonObject& language = languages[unsigned(i)];
        std::string code;
        if (!language.Get("Lang", code) || code != lang)
            continue;
        neb::CJsonObject& terms = language["Terms"];
        if (!terms.IsArray())
            continue;

        // Gathered apart from m_terms, so translate() is blocked only during the merge. A key
        // repeated within the entry keeps its last value.
        std::map<std::string, std::string> found;
        const int termCount = terms.GetArraySize();
        for (int j = 0; j < termCount; ++j) {
            neb::CJsonObject& term = terms[unsigned(j)];
            std::string key;
            std::string value;
            // An empty value is skipped, so it can't blank out a text.
            if (term.Get("Key", key) && term.Get("Value", value) && !key.empty() && !value.empty())
                found[key] = std::move(value);
        }
        std::unique_lock lock(m_mutex);
        for (auto& [key, value] : found)
            m_terms[key] = std::move(value);
        // An empty "Terms" array also counts as success.
        return true;
    }
    return false;
}

QString MyQTranslator::translate(const char* context, const char* sourceText,
                                 const char* disambiguation, int n) const
{
    if (sourceText) {
        std::shared_lock lock(m_mutex);
        if (!m_terms.empty()) {
            const auto it = m_terms.find(sourceText);
            if (it != m_terms.end())
                return QString::fromUtf8(it->second.data(), int(it->second.size()));
            // Forms pad some labels with blanks ("  光油墨量"): the term names
            // the text without them, and the label keeps its padding.
            const QString source = QString::fromUtf8(sourceText);
            const QString core = source.trimmed();
            // Equal sizes mean nothing was trimmed, and the exact lookup above has already missed.
            if (!core.isEmpty() && core.size() != source.size()) {
                const auto padded = m_terms.find(core.toUtf8().toStdString());
                if (padded != m_terms.end()) {
                    // For "  光油墨量", lead is 2 and the core has 4 characters: left(2) gives the
                    // blanks and mid(6) is empty.
                    const int lead = source.indexOf(core);
                    return source.left(lead) + QString::fromUtf8(padded->second.data(), int(padded->second.size()))
                        + source.mid(lead + core.size());
                }
            }
        }
    }
    // Reached for a null text too, and with the lock already released.
    return QTranslator::translate(context, sourceText, disambiguation, n);
}
