// "LogConfig.ini" lies beside the program for service staff to edit; the
// console starts its logger from it before anything else. Any file must
// start a logger (or none) without fault, and lines logged afterwards must
// reach the sink it names.
//
// Input: the file. A file that chooses the network sink is only read: that
// sink listens on a fixed TCP port of every address, which a test must not
// take.
#include "networklog/Logger.h"
#include "networklog/LoggerTestHooks.h"

#include "fuzz/FuzzQtSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QtDebug>

#include <cstdint>

using fuzzsupport::check;

namespace {

constexpr int kNetworkSink = 2;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzsupport::startQt<QCoreApplication>(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& folder = fuzzsupport::privateFolder("vt-fuzz-logconfig");
    const fuzzsupport::InPrivateFolder inFolder(folder);
    loggertest::setAppFolder(QString::fromStdString(folder));
    fuzzsupport::writeFile("LogConfig.ini", data, size);

    g_logConfig.Load();
    check(g_logConfig.OutDir == QString::fromStdString(folder) + "/Log");
    if (g_logConfig.LogType == kNetworkSink)
        return 0;

    resetLogger();
    qWarning("a line with <markup> & %s", "an argument");
    qDebug() << "a debug line";
    if (g_logConfig.LogType == 1 && !g_logConfig.Warn)
        check(!QDir(g_logConfig.OutDir).entryList(QDir::Files).isEmpty());
    stopLogger();
    fuzzsupport::quietQtLog();
    return 0;
}
