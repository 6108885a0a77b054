#pragma once
// The console in one of its languages while an object of this class lives:
// the compiled translation (":/zh_cn.qm", ":/en_us.qm", ":/zh_hk.qm")
// installed as start-up installs it, and removed again at the end.
#include "MyQTranslator.h"

#include <QCoreApplication>
#include <QString>
#include <QTranslator>

namespace pctest {

class InLanguage {
public:
    explicit InLanguage(const char* qm)
    {
        // Its first use registers the compiled translations.
        MyQTranslator::GetInstance();
        m_installed = m_translator.load(QString::fromLatin1(qm)) && QCoreApplication::installTranslator(&m_translator);
    }
    ~InLanguage() { QCoreApplication::removeTranslator(&m_translator); }
    InLanguage(const InLanguage&) = delete;
    InLanguage& operator=(const InLanguage&) = delete;

    bool installed() const { return m_installed; }

private:
    QTranslator m_translator;
    bool m_installed = false;
};

} // namespace pctest
