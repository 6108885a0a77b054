// Shared by the logger and log server tests: every test runs in a fresh
// working folder that also stands in for the application folder, with the
// logger's process-wide state put back afterwards.
#pragma once

#include "networklog/LocateNetWork.h"
#include "networklog/Logger.h"
#include "networklog/LoggerTestHooks.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include "testsupport/WorkFolder.h"
#include <QTimer>

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <utility>

// Readable failure output for texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace logtest {

inline QDateTime g_fakeNow;
inline QDateTime fakeClock()
{
    return g_fakeNow;
}

inline QDateTime at(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// Runs the event loop in small slices until the condition holds or the
// deadline passes.
template <class Pred>
bool spinUntil(Pred pred, int deadlineMs = 5000)
{
    QDeadlineTimer deadline(deadlineMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

inline void restoreLogging()
{
    qInstallMessageHandler(nullptr);
    QLoggingCategory* category = QLoggingCategory::defaultCategory();
    for (QtMsgType t : {QtDebugMsg, QtWarningMsg, QtInfoMsg, QtCriticalMsg})
        category->setEnabled(t, true);
    loggertest::setClock(nullptr);
    loggertest::setAppFolder(QString());
    LocateNetWork* server = LocateNetWork::GetInstance();
    if (server->IsListening())
        server->Stop();
    server->SetPort(6000);
}

class WorkFolderTest : public testsupport::WorkFolderTest
{
protected:
    void SetUp() override
    {
        testsupport::WorkFolderTest::SetUp();
        loggertest::setAppFolder(QString::fromStdString(folder()));
        g_fakeNow = at("2024-03-05 10:20:30.456");
        loggertest::setClock(fakeClock);
    }

    void TearDown() override
    {
        restoreLogging();
        testsupport::WorkFolderTest::TearDown();
    }

    QString path(const QString& relative) const
    {
        return QString::fromStdString(testsupport::WorkFolderTest::path(relative.toStdString()));
    }
    QString logDir() const { return path(QStringLiteral("Log")); }

    // "./LogConfig.ini" with the given top-level keys.
    void writeConfig(std::initializer_list<std::pair<const char*, const char*>> keys)
    {
        QByteArray text = "[General]\n";
        for (const auto& kv : keys)
            text += QByteArray(kv.first) + '=' + kv.second + '\n';
        writeFile(path(QStringLiteral("LogConfig.ini")), text);
    }

};

} // namespace logtest
