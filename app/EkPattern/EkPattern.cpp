#include "EkPattern.h"

#include "EkCmdSender.h"
#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "EkPrintPro.h"
#include "EkPatternImpV2.h"
#include "EkPatternImpV3.h"
#include "EkPatternImpV4.h"

#include "platform/DrivePath.h"
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QString>
#include <QSysInfo>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

// One pattern print at a time: a second pattern button pressed while one
// prints (the GUI thread's event loop runs meanwhile) is refused.
std::atomic<bool> s_patternRunning{false};

struct RunningMark {
    ~RunningMark() { s_patternRunning.store(false); }
};

bool OnGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// Runs the generator on a thread of its own and keeps the calling GUI
// thread's event loop going until it has ended, so that timers, the
// heartbeat and the operator's Stop run while the pattern prints.
bool PrintBesideEventLoop(const std::shared_ptr<EkPatternImp>& generator, const QString& file,
                          unsigned int patternNum, unsigned char flatbed)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto result = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<QThread> worker(QThread::create([generator, file, patternNum, flatbed, done, result] {
        // The GUI thread waits for this thread when the program quits: a
        // box raised by the print process must not wait for the GUI thread.
        plat::PostBoxesOnThisThread postedBoxes;
        result->store(generator->DrawPattern(file, patternNum, flatbed));
        done->store(true);
    }));
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    if (!done->load())
        loop.exec();
    if (!done->load()) {
        // The loop ended without the print: the program is quitting. The
        // print is stopped as the operator's Stop would, and awaited.
        qWarning("pattern print stopped: the program is quitting");
        EkCmdSender::ShutAllSendCmd();
    }
    worker->wait();
    return result->load();
}

std::mutex s_factoryLock;
EkPattern::AlignFileGeneratorFactory s_alignFileFactory = &EkPatternImpV4::FromSetup;

EkPattern::AlignFileGeneratorFactory AlignFileFactory()
{
    std::lock_guard<std::mutex> guard(s_factoryLock);
    return s_alignFileFactory;
}

QString AbsolutePath(const std::string& utf8)
{
    return QFileInfo(QString::fromUtf8(utf8.c_str())).absoluteFilePath();
}

} // namespace

EkPattern::EkPattern() = default;
EkPattern::~EkPattern() = default;

void EkPattern::SetAlignFileGeneratorFactory(AlignFileGeneratorFactory factory)
{
    std::lock_guard<std::mutex> guard(s_factoryLock);
    s_alignFileFactory = std::move(factory);
}

bool EkPattern::IsOlderAlignVersion(const std::string& version)
{
    return version < std::string("1.2.0");
}

std::string EkPattern::AlignFileName(const std::string& patternPath)
{
    const QFileInfo info(QString::fromUtf8(patternPath.c_str()));
    return (info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1String(".eka")).toUtf8().toStdString();
}

bool EkPattern::IsPatternRunning()
{
    return s_patternRunning.load();
}

bool EkPattern::DirawPattern(unsigned int patternNum, unsigned char flatbed)
{
    qDebug("=====[EkPattern (%d) START]=====", patternNum);
    EkCmdSender::GetInstance();
    // A pattern button pressed while a pattern prints, or while another job
    // winds down after the operator's Stop, must not undo that Stop: the
    // abort flag is cleared only when no print runs, and a running pattern
    // refuses the new one at once.
    bool idle = false;
    if (!s_patternRunning.compare_exchange_strong(idle, true)) {
        qWarning("pattern (%u) refused: a pattern print is running", patternNum);
        plat::showMessageBox(QCoreApplication::translate("EkPattern", "提醒").toStdString(),
                             QCoreApplication::translate("EkPattern", "测试图案正在打印，请等待它结束。").toStdString(),
                             plat::MessageIcon::Warning);
        return false;
    }
    RunningMark running;
    if (!EkPrintPro::IsProcessRunning())
        EkCmdSender::ClearShutAllSendCmd();

    QString file;
    const std::shared_ptr<EkPatternImp> generator = ChooseGenerator(patternNum, file);
    if (!generator)
        return false;
    if (OnGuiThread())
        return PrintBesideEventLoop(generator, file, patternNum, flatbed);
    return generator->DrawPattern(file, patternNum, flatbed);
}

std::shared_ptr<EkPatternImp> EkPattern::ChooseGenerator(unsigned int patternNum, QString& file)
{
    // The configuration writes its paths the Windows way.
    const std::string patternPath =
        plat::mapDrivePath(EkParaSetter::GetInstance()->GetPatternPath(static_cast<int>(patternNum)));
    const std::string alignPath = AlignFileName(patternPath);

    std::shared_ptr<EkPatternImp> generator;
    // No configured pattern has no align file beside it either.
    if (!patternPath.empty() && QFileInfo(QString::fromUtf8(alignPath.c_str())).isFile()) {
        file = AbsolutePath(alignPath);
        const AlignHeaderInfo head = EkPatternImpV3::ReadAlignHeader(QString::fromUtf8(alignPath.c_str()));
        if (IsOlderAlignVersion(head.version)) {
            auto v3 = std::make_shared<EkPatternImpV3>();
            v3->m_variables["Timestamp"] = ekpattern::NowText();
            v3->m_variables["MachineSN"] = QStringLiteral("[%1]").arg(QSysInfo::machineHostName()).toUtf8().toStdString();
            generator = v3;
        } else {
            AlignFileSetup setup;
            if (head.yDpi > 0)
                setup.yDpi = head.yDpi;
            setup.xDpi = QString::fromStdString(
                             EkParaSetter::GetInstance()->GetXDpiText(GetParamInt("print.resolution")))
                             .toInt();
            setup.colorMap = m_colorMap;
            const std::vector<int16_t> cover = GetParamInt16Array("head.cover.dots");
            for (size_t i = 0; i < cover.size(); ++i)
                setup.variables[QStringLiteral("H%1CutDots").arg(i + 1).toStdString()] = std::to_string(cover[i]);
            for (const auto& variable : m_variables)
                setup.variables[variable.first] = variable.second;
            const AlignFileGeneratorFactory factory = AlignFileFactory();
            if (factory)
                generator = factory(setup);
            if (!generator) {
                qWarning("align file generator not available '%s'", alignPath.c_str());
                qDebug("=====[EkPattern ERROR]=====");
            }
        }
    } else if (QFileInfo(QString::fromUtf8(patternPath.c_str())).isFile()) {
        file = AbsolutePath(patternPath);
        generator = std::make_shared<EkPatternImpV2>();
    } else {
        qDebug("file not found '%s'", patternPath.c_str());
        qDebug("=====[EkPattern ERROR]=====");
    }
    return generator;
}
