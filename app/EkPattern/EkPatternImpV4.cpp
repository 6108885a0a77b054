#include "EkPatternImpV4.h"

#include "EkModuleCoreClient.h"
#include "EkParamAccess.h"
#include "EkPrintPro.h"
#include "EkmAlignFile.h"


#include <QCoreApplication>
#include <QVariant>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const char* const kOverrideConfig = "tmp.override.print.config";

void SetOverrideConfig(const char* value)
{
    SetTempParamValue(kOverrideConfig, QVariant(QString::fromUtf8(value)));
}

// The header as a PRN file opens: 48 bytes, little-endian.
std::vector<char> HeadBytes(const EkMTPrintJobProperty& h)
{
    std::vector<char> bytes(kPrnHeadSize, 0);
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    StorePlainHead(h, p);
    return bytes;
}

} // namespace

std::shared_ptr<EkPatternImp> EkPatternImpV4::FromSetup(const EkPattern::AlignFileSetup& setup)
{
    auto generator = std::make_shared<EkPatternImpV4>();
    generator->m_xDpi = setup.xDpi;
    generator->m_yDpi = setup.yDpi;
    generator->m_colorMap = setup.colorMap;
    generator->m_variables = setup.variables;
    return generator;
}

bool EkPatternImpV4::DrawPattern(const QString& file, unsigned int patternType, unsigned char flatbed)
{
    m_patternType = static_cast<int32_t>(patternType);
    m_flatbed = flatbed;
    const std::string path = file.toUtf8().toStdString();
    qDebug("==============================[ALIGN V4 TEST START]==============================");
    qDebug("PatternType: %d, flatbed: %d, xdpi: %d, '%s'", m_patternType, m_flatbed, m_xDpi, path.c_str());
    const bool ok = createDataJob(path);
    qDebug("==============================[ALIGN V4 TEST END]==============================");
    return ok;
}

bool EkPatternImpV4::createDataJob(const std::string& file)
{
    // Declared first so that it goes last: every module instance below is
    // given back before the module core is shut down and unloaded.
    EkModuleCoreGuard guard(true);
    if (!EkModuleCoreClient::Init(".", "EkModuleAlign", false)) {
        qWarning("模块化 初始失败");
        return false;
    }
    std::shared_ptr<EkmAlignFile> align = EkmAlignFile::Create("");
    if (!align) {
        qWarning("校准模块加载失败！");
        return false;
    }

    // The module answers for these itself: a refused variable or colour
    // shows in the image, not as a failed job.
    std::map<std::string, std::string> variables = m_variables;
    variables["print.pass.xDpi"] = std::to_string(m_xDpi);
    variables["print.pass.yDpi"] = std::to_string(m_yDpi);
    variables["align.resource.dir"] = "./json/parttern";
    align->SetVariables(variables);
    for (const auto& [colorId, mapColorId] : m_colorMap)
        align->SetColorMap(colorId, mapColorId);

    if (!align->InitAlignFile(file)) {
        qWarning("Load align file failed");
        return false;
    }
    EkMTPrintJobProperty header;
    std::memset(&header, 0, sizeof header);
    if (!align->GetPrnHead(&header)) {
        qWarning("Get Prn head failed");
        return false;
    }

    // The header load and the pattern setters below write class-wide state
    // that a running job reads: a pattern never starts beside one, so it
    // claims the engine before any of them.
    std::shared_ptr<EkPrintPro> process = EkPrintPro::ClaimNew();
    if (!process) {
        qCritical("InitProgress ERRO");
        ekpattern::TellEngineHeld();
        return false;
    }
    // A refusal of the pattern's job before its first swath names it so.
    EkPrintPro::SetJobName(QCoreApplication::translate("EkPattern", "测试图案").toStdString());
    const std::vector<char> head = HeadBytes(header);
    char json[kPrnJsonBufferSize] = {};
    int jsonSize = 0;
    if (!process->InitPattern(head.data(), jsonSize, json)) {
        qWarning("Init Pattern failed");
        return false;
    }
    std::vector<int> stepDirs;
    if (!align->GetStepDirInfo(&stepDirs)) {
        qWarning("Get step dir failed");
        return false;
    }
    std::vector<bool> directions;
    directions.reserve(stepDirs.size());
    for (int dir : stepDirs)
        directions.push_back(dir > 0);
    EkPrintPro::SetPatternSwathDirections(directions);
    std::vector<int> stepDots;
    if (!align->GetStepDotsInfo(&stepDots)) {
        qWarning("Get step dots failed");
        return false;
    }
    EkPrintPro::SetPatternStepDots(std::vector<unsigned>(stepDots.begin(), stepDots.end()));
    EkPrintPro::SetPatternKind(m_patternType);
    process->SetFlatbedSerial(m_flatbed);

    // Above 300 dpi along the feed the image print mode of the "16C"
    // configuration prints the pattern, without the pattern's own steps.
    const bool asPattern = m_yDpi <= 300;
    SetOverrideConfig(asPattern ? "" : "16C");
    if (!process->InitProgress(asPattern)) {
        qCritical("InitProgress ERRO");
        SetOverrideConfig("");
        return false;
    }

    const uint32_t lineBytes = header.BytesPerLine;
    std::vector<uint8_t> padded(lineBytes);
    std::vector<std::vector<uint8_t>> rows;
    uint32_t count = 0;
    bool ok = true;
    for (uint32_t line = 0; line < header.Height && ok; ++line) {
        if (!align->ReadColorsLine(line, &rows)) {
            qCritical("ReadColorsLine %d", static_cast<int>(line));
            ok = false;
            break;
        }
        for (const std::vector<uint8_t>& row : rows) {
            // The library's buffers hold BytesPerLine bytes: a row of another
            // length is cut or padded with blank pixels.
            const uint8_t* bytes = row.data();
            if (row.size() != lineBytes) {
                std::fill(padded.begin(), padded.end(), 0);
                std::copy_n(row.begin(), std::min<size_t>(row.size(), lineBytes), padded.begin());
                bytes = padded.data();
            }
            if (!ekpattern::FeedLine(bytes, lineBytes)) {
                qDebug("print line: %d break", static_cast<int>(line));
                ok = false;
                break;
            }
            ++count;
        }
    }

    process->EndPrintProcesss();
    process.reset();
    SetOverrideConfig("");
    if (!ok)
        return false;
    qDebug("BytesPerLine = %d Width = %d  Height = %d Colors = %d count = %d", header.BytesPerLine, header.Width,
           header.Height, header.Colors, count);
    return true;
}
