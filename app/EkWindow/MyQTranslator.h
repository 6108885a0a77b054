#pragma once

#include <QTranslator>

#include <map>
#include <shared_mutex>
#include <string>

// The program's translator: the compiled ".qm" translation of the running
// language, with term overrides from JSON language files on top. A term
// matches a source text in every context, so one file can rename a text
// wherever it appears (parameter titles, plug-in captions); it matches a text
// padded with blanks too, and the blanks stay around the term's value.
class MyQTranslator : public QTranslator
{
    Q_OBJECT

public:
    // The one instance of the process; it lives until the process ends. The
    // first call also registers the compiled translations (":/zh_cn.qm",
    // ":/en_us.qm", ":/zh_hk.qm", ":/en-us-plugin.qm").
    static MyQTranslator& GetInstance();

    ~MyQTranslator() override;

    // "zh_cn", "en_us" or "zh_hk": selects the "Lang" entry of term files.
    // Another code than the current one drops the terms merged so far.
    void SetLang(const std::string& code);

    // Merges the terms of the current language from a UTF-8 JSON file
    // {"Languages": [{"Lang": code, "Terms": [{"Key", "Value"}]}]}. Only
    // the first entry of the current code that has a "Terms" array counts;
    // a later file adds terms and replaces equal keys.
    bool LoadLangFile(std::string path);

    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;

private:
    MyQTranslator();
    std::string Lang() const;

    // Written on the GUI thread, read by tr() from any thread: a reader lock
    // keeps a pool thread's tr() safe while a term file is being merged.
    mutable std::shared_mutex m_mutex;
    std::string m_lang;
    std::map<std::string, std::string> m_terms;
};
