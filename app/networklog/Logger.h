// The main program's message logger: Qt's message functions end up in one of
// three sinks chosen by "./LogConfig.ini" (HTML log pages, the LogLauncher
// signal, or the network log viewer).
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

class LogConfig
{
public:
    bool Debug = false;         // true switches debug messages off
    bool Warn = false;          // true switches warning messages off
    bool Info = false;          // true switches info messages off
    bool Error = false;         // true switches critical messages off
    bool UsedFiled = false;     // true leaves every context field out
    bool UsedFileName = false;
    bool UsedFuncation = false;
    bool UsedLine = false;
    qint32 MaxFileSize = 20;    // files left in the log folder at start-up
    QString OutDir;             // application folder + "/Log"
    qint32 SaveTimeType = 0;    // 0 daily, 1 hourly, 2 per minute, other daily
    qint32 LogType = 1;         // 0 launcher, 1 HTML, 2 network, 3 none

    // Reads "./LogConfig.ini" (relative to the working folder); missing keys
    // keep their defaults. OutDir always becomes the application folder's
    // "Log", whatever the file says.
    void Load();
    void Save() const;
};

extern LogConfig g_logConfig;

// Emits every line of the launcher sink; nothing in the program listens.
class LogLauncher : public QObject
{
    Q_OBJECT
public:
    static LogLauncher* GetInstance();

signals:
    void notifyMessage(QString massage);
};

void resetLogger();
void stopLogger();

void initFileLogger();
void initLauncherLogger();
void initNetworkLogger();

void htmlLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg);
void launcherLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg);
void networkLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg);

// The head of every new HTML log page.
extern const char HtmlLogPage[];
