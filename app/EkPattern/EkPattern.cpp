#include "EkPattern.h"

#include "EkCmdSender.h"
#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "EkPatternImpV2.h"
#include "EkPatternImpV3.h"
#include "EkPatternImpV4.h"

#include "platform/DrivePath.h"

#include <QFileInfo>
#include <QString>
#include <QSysInfo>
#include <QtGlobal>

#include <mutex>

namespace {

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

bool EkPattern::DirawPattern(unsigned int patternNum, unsigned char flatbed)
{
    qDebug("=====[EkPattern (%d) START]=====", patternNum);
    EkCmdSender::GetInstance();
    EkCmdSender::ClearShutAllSendCmd();

    // The configuration writes its paths the Windows way.
    const std::string patternPath =
        plat::mapDrivePath(EkParaSetter::GetInstance()->GetPatternPath(static_cast<int>(patternNum)));
    const std::string alignPath = AlignFileName(patternPath);

    std::shared_ptr<EkPatternImp> generator;
    QString file;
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
                return false;
            }
        }
    } else if (QFileInfo(QString::fromUtf8(patternPath.c_str())).isFile()) {
        file = AbsolutePath(patternPath);
        generator = std::make_shared<EkPatternImpV2>();
    } else {
        qDebug("file not found '%s'", patternPath.c_str());
        qDebug("=====[EkPattern ERROR]=====");
        return false;
    }
    return generator->DrawPattern(file, patternNum, flatbed);
}
