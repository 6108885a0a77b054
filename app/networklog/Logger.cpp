#include "networklog/Logger.h"

#include "networklog/LocateNetWork.h"
#include "networklog/LoggerTestHooks.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QTextCodec>
#include <QTextStream>

#include <cstdio>

LogConfig g_logConfig;

namespace {

const char kConfigFile[] = "./LogConfig.ini";

QString g_appFolderOverride;
QDateTime (*g_clock)() = nullptr;

QDateTime now()
{
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

QString appFolder()
{
    return g_appFolderOverride.isEmpty() ? QCoreApplication::applicationDirPath() : g_appFolderOverride;
}

// Qt's message types 0..4 index these. A type outside the table (a cast
// integer, a future Qt type) is treated as debug rather than read past it.
int levelIndex(QtMsgType type)
{
    const int t = static_cast<int>(type);
    return (t >= 0 && t <= 4) ? t : 0;
}

const char kLevelLetters[] = "dwcfi";
const char* const kLevelWords[] = {" debug ", " warn ", " error ", "", " info "};

// A handler reached again on the same thread while it runs (a receiver of the
// launcher signal that logs, a socket warning while writing) would relock its
// own non-recursive mutex and hang. Qt 5.15 already routes messages nested in
// its own dispatch to its default output; this also covers a handler called
// directly. Nested messages go to stderr.
thread_local bool t_inHandler = false;

class HandlerScope
{
public:
    HandlerScope() : m_entered(!t_inHandler) { t_inHandler = true; }
    ~HandlerScope()
    {
        if (m_entered)
            t_inHandler = false;
    }
    bool nested() const { return !m_entered; }

private:
    bool m_entered;
};

void writeNested(const QString& msg)
{
    const QByteArray bytes = msg.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
}

// Only what a log site passes in can carry markup; the page around it is ours.
QString escapeMarkup(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        if (ch == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (ch == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (ch == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += ch;
    }
    return out;
}

enum class Sink { Html, Launcher, Network };

QString buildLine(Sink sink, const QDateTime& time, QtMsgType type, const QMessageLogContext& context,
                  const QString& msg, bool escape)
{
    const LogConfig& cfg = g_logConfig;
    const bool html = sink == Sink::Html;
    const bool labels = sink == Sink::Launcher;
    auto text = [escape](const QString& s) { return escape ? escapeMarkup(s) : s; };

    QString line = time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    line += QLatin1Char(' ');
    if (!html)
        line += QLatin1String(kLevelWords[levelIndex(type)]);
    if (!cfg.UsedFiled) {
        if (cfg.UsedFileName) {
            if (labels)
                line += QStringLiteral("文件名:");
            line += text(QString::fromUtf8(context.file)) + QLatin1Char(' ');
        }
        if (cfg.UsedFuncation) {
            if (labels)
                line += QStringLiteral("函数名:");
            line += text(QString::fromUtf8(context.function)) + QLatin1Char(' ');
        }
        if (cfg.UsedLine) {
            if (labels)
                line += QStringLiteral("行号:");
            line += QString::number(context.line) + QLatin1String("  ");
        }
    }
    line += text(msg);
    return line;
}

QString stampFormat(int saveTimeType)
{
    switch (saveTimeType) {
    case 1:
        return QStringLiteral("yyyy-MM-dd_hh");
    case 2:
        return QStringLiteral("yyyy-MM-dd_hh_mm");
    default:
        return QStringLiteral("yyyy-MM-dd");
    }
}

// State of the HTML sink. Never destroyed: every line is flushed as written,
// and a message logged while other globals are torn down must not reach a
// destroyed file.
struct HtmlSinkState
{
    QMutex mutex;
    QFile file;
    QTextStream stream;
    QString stamp;
    QString entryTemplate;
};

HtmlSinkState& htmlSink()
{
    static HtmlSinkState* state = new HtmlSinkState;
    return *state;
}

QMutex& launcherMutex()
{
    static QMutex mutex;
    return mutex;
}

QMutex& networkMutex()
{
    static QMutex mutex;
    return mutex;
}

void setLevels(bool debug, bool warning, bool info, bool critical)
{
    QLoggingCategory* category = QLoggingCategory::defaultCategory();
    category->setEnabled(QtDebugMsg, debug);
    category->setEnabled(QtWarningMsg, warning);
    category->setEnabled(QtInfoMsg, info);
    category->setEnabled(QtCriticalMsg, critical);
}

} // namespace

namespace loggertest {

void setAppFolder(const QString& folder)
{
    g_appFolderOverride = folder;
}

void setClock(QDateTime (*clock)())
{
    g_clock = clock;
}

} // namespace loggertest

void LogConfig::Load()
{
    QSettings settings(QString::fromLatin1(kConfigFile), QSettings::IniFormat);
    Debug = settings.value(QStringLiteral("Debug"), false).toBool();
    Warn = settings.value(QStringLiteral("Warn"), false).toBool();
    Info = settings.value(QStringLiteral("Info"), false).toBool();
    Error = settings.value(QStringLiteral("Error"), false).toBool();
    UsedFiled = settings.value(QStringLiteral("UsedFiled"), false).toBool();
    UsedFileName = settings.value(QStringLiteral("UsedFileName"), false).toBool();
    UsedFuncation = settings.value(QStringLiteral("UsedFuncation"), false).toBool();
    UsedLine = settings.value(QStringLiteral("UsedLine"), false).toBool();
    MaxFileSize = settings.value(QStringLiteral("MaxFileSize"), 20).toInt();
    SaveTimeType = settings.value(QStringLiteral("SaveTimeType"), 0).toInt();
    LogType = settings.value(QStringLiteral("LogType"), 1).toInt();
    OutDir = appFolder() + QStringLiteral("/Log");
}

void LogConfig::Save() const
{
    QSettings settings(QString::fromLatin1(kConfigFile), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Debug"), Debug);
    settings.setValue(QStringLiteral("Warn"), Warn);
    settings.setValue(QStringLiteral("Info"), Info);
    settings.setValue(QStringLiteral("Error"), Error);
    settings.setValue(QStringLiteral("UsedFiled"), UsedFiled);
    settings.setValue(QStringLiteral("UsedFileName"), UsedFileName);
    settings.setValue(QStringLiteral("UsedFuncation"), UsedFuncation);
    settings.setValue(QStringLiteral("UsedLine"), UsedLine);
    settings.setValue(QStringLiteral("MaxFileSize"), MaxFileSize);
    settings.setValue(QStringLiteral("OutDir"), OutDir);
    settings.setValue(QStringLiteral("SaveTimeType"), SaveTimeType);
    settings.setValue(QStringLiteral("LogType"), LogType);
    settings.sync();
}

LogLauncher* LogLauncher::GetInstance()
{
    static LogLauncher instance;
    return &instance;
}

void resetLogger()
{
    g_logConfig.Load();
    setLevels(!g_logConfig.Debug, !g_logConfig.Warn, !g_logConfig.Info, !g_logConfig.Error);

    LocateNetWork* server = LocateNetWork::GetInstance();
    if (server->IsListening())
        server->Stop();

    switch (g_logConfig.LogType) {
    case 0:
        qInstallMessageHandler(launcherLogHandler);
        break;
    case 1:
        initFileLogger();
        break;
    case 2:
        server->Start();
        qInstallMessageHandler(networkLogHandler);
        break;
    case 3:
        qInstallMessageHandler(nullptr);
        setLevels(false, false, false, false);
        break;
    default:
        break;
    }

    qDebug("Logger start");
}

void stopLogger()
{
    qInstallMessageHandler(nullptr);
    setLevels(false, false, false, false);
}

void initFileLogger()
{
    if (g_logConfig.OutDir.isEmpty())
        g_logConfig.OutDir = appFolder() + QStringLiteral("/Log");

    QDir dir(g_logConfig.OutDir);
    if (!dir.exists())
        dir.mkpath(QStringLiteral("."));

    {
        // A page kept open from an earlier start would go on being written
        // after pruning removed its name; the next line opens it afresh.
        HtmlSinkState& sink = htmlSink();
        QMutexLocker lock(&sink.mutex);
        if (sink.file.isOpen())
            sink.file.close();
        sink.file.setFileName(QString());
    }

    QStringList names = dir.entryList(QDir::Files, QDir::Name);
    while (!names.isEmpty() && names.size() > g_logConfig.MaxFileSize) {
        dir.remove(names.first());
        names.removeFirst();
    }

    qInstallMessageHandler(htmlLogHandler);
}

void initLauncherLogger()
{
    qInstallMessageHandler(launcherLogHandler);
}

void initNetworkLogger()
{
    LocateNetWork::GetInstance()->Start();
    qInstallMessageHandler(networkLogHandler);
}

void htmlLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    HandlerScope scope;
    if (scope.nested()) {
        writeNested(msg);
        return;
    }

    HtmlSinkState& sink = htmlSink();
    QMutexLocker lock(&sink.mutex);

    const QDateTime time = now();
    const QString stamp = time.toString(stampFormat(g_logConfig.SaveTimeType));
    const QString name = QStringLiteral("%1/%2_log.html").arg(g_logConfig.OutDir, stamp);
    if (name != sink.file.fileName()) {
        if (sink.file.isOpen())
            sink.file.close();
        sink.file.setFileName(name);
        sink.stamp = stamp;
        const bool existed = sink.file.exists();
        // A page that cannot be opened loses its lines; nothing is written
        // to the closed file, which would only raise warnings of its own.
        if (sink.file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            sink.stream.setDevice(&sink.file);
            sink.stream.setCodec(QTextCodec::codecForName("UTF-8"));
            if (!existed)
                sink.stream << QString::fromUtf8(HtmlLogPage) << QStringLiteral("\r\n");
        }
        sink.entryTemplate = QStringLiteral("<div class=\"%1\">%2</div>\r\n");
    }

    const QString line = buildLine(Sink::Html, time, type, context, msg, true);
    if (sink.file.isOpen()) {
        // Multi-argument arg(): a "%1" inside the line stays as written.
        sink.stream << sink.entryTemplate.arg(QString(QLatin1Char(kLevelLetters[levelIndex(type)])), line);
        sink.stream.flush();
        sink.file.flush();
    }

    // The line goes to the developer's debug console too, as written (no markup).
    const QByteArray plain = buildLine(Sink::Html, time, type, context, msg, false).toUtf8();
    std::fprintf(stderr, "%s\n", plain.constData());
}

void launcherLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    HandlerScope scope;
    if (scope.nested()) {
        writeNested(msg);
        return;
    }
    QMutexLocker lock(&launcherMutex());
    emit LogLauncher::GetInstance()->notifyMessage(buildLine(Sink::Launcher, now(), type, context, msg, false));
}

void networkLogHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    HandlerScope scope;
    if (scope.nested()) {
        writeNested(msg);
        return;
    }
    QMutexLocker lock(&networkMutex());
    LocateNetWork::GetInstance()->SendLog(buildLine(Sink::Network, now(), type, context, msg, false));
}
