#pragma once
// What the print control page's tests share: a working folder of their own
// (the page keeps its task file, log database and previews there), drive C:
// inside it, the print parameters the page binds, the print settings
// documents, a recorder of message boxes, and PRN files made to measure.
//
// The task store fixes its file paths at the first construction in a
// process and keeps its log database open under one connection name: each
// test forgets both when it ends, so that the next test's page takes its own
// folder.
#include "EkParaSetter.h"
#include "EkParam.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "EkPrintMgrImp.h"
#include "EkStartupTables.h"
#include "platform/ByteOrder.h"
#include "platform/MessageBox.h"
#include "testsupport/BoxRecorder.h"
#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include "testsupport/FileDialogAnswer.h"

#include <QApplication>
#include <QFileDialog>
#include <QSqlDatabase>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pctest {

using Bytes = std::vector<uint8_t>;

using testsupport::BoxRecorder;

inline EkParam* DefineParam(const std::string& uid, const QVariant& value, std::vector<int> options = {}, int box = 0)
{
    auto param = std::make_unique<EkParam>(uid, uid, std::string(), value);
    for (int v : options) {
        EkParamOption option;
        option.Value = v;
        option.Title = "option " + std::to_string(v);
        param->Options.push_back(option);
    }
    param->m_boxIndex = box;
    param->AddObserver(&g_paramMgr, &EkParamMgr::OnParamValueChanged);
    EkParam* raw = param.get();
    g_paramMgr.GetBoxParams(box)[uid] = std::move(param);
    return raw;
}

// A plain PRN file: the 48-byte head, then Height rows of Colors lines.
struct Prn {
    uint32_t xdpi = 720, ydpi = 600, width = 40, height = 6;
    uint16_t colors = 4;
    uint32_t bpl = 10;
    uint16_t bits = 1; // two bits a pixel
    Bytes raster;      // row after row, colour after colour

    // Line (row, colour) holds bytes of value row * 16 + colour + byte index.
    void Fill()
    {
        raster.assign(static_cast<size_t>(height) * colors * bpl, 0);
        for (uint32_t r = 0; r < height; ++r)
            for (uint32_t c = 0; c < colors; ++c)
                for (uint32_t b = 0; b < bpl; ++b)
                    raster[(static_cast<size_t>(r) * colors + c) * bpl + b] = static_cast<uint8_t>(r * 16 + c + b);
    }
    std::string Head() const
    {
        uint8_t h[48] = {};
        plat::storeLe32(h + 0, 0x5555);
        plat::storeLe32(h + 4, xdpi);
        plat::storeLe32(h + 8, ydpi);
        plat::storeLe32(h + 12, bpl);
        plat::storeLe32(h + 16, height);
        plat::storeLe32(h + 20, width);
        plat::storeLe16(h + 28, colors);
        plat::storeLe16(h + 30, bits);
        return std::string(reinterpret_cast<const char*>(h), sizeof h);
    }
    void Write(const std::string& path) const
    {
        testsupport::WriteFile(path, Head() + std::string(raster.begin(), raster.end()));
    }
};

// A fresh working folder with the page's parameters and documents.
class PageTest : public testsupport::WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        g_printTasksPath.clear();
        g_printTasksLogPath.clear();
        ::setenv("VANTREL_DRIVES", (folder() + "/drives").c_str(), 1);
        std::filesystem::create_directories("drives/c/ekconfig");
        std::filesystem::create_directories("json");
        WriteSettings(R"({"PrintPara": {"defaultYdpi": 600, "printSpeedValue": [10, 44, 45],
                          "leftPlatformXMM": 11, "leftPlatformYMM": 12, "rightPlatformXMM": 13,
                          "rightPlatformYMM": 14, "platformSpacingMM": 300}})",
                      R"([{"xDpi": 720}, {"xDpi": 360}, {"xDpi": 0}])");
        g_paramMgr.GetBoxParams(0).clear();
        DefineParam("print.dir", QVariant(0), {0, 1});
        DefineParam("print.head.sel", QVariant(0), {0, 1, 2});
        DefineParam("print.soft.type", QVariant(0), {0, 1, 2, 3});
        DefineParam("print.soft.level", QVariant(0), {0, 1});
        DefineParam("print.speed", QVariant(0), {0, 1, 2});
        DefineParam("print.highpass", QVariant(0), {0, 1});
        DefineParam("print.edge.xOffset", QVariant(0.0));
        DefineParam("print.edge.yOffset", QVariant(0.0));
        DefineParam("soft.custom.percent", QVariant(50));
        DefineParam("print.resolution", QVariant(0));
        DefineParam("print.config", QVariant(3));
        DefineParam("curr.board.head.count", QVariant(4));
        DefineParam("one.button.print", QVariant(0));
        DefineParam("flatbed.mode", QVariant(0));
        SetTempParamValue("tmp.machine.type", QVariant(1));
        SetTempParamValue("debug.flag.no-board", QVariant(0));
        SetTempParamValue("flatbed.count", QVariant(1));
        SetTempParamValue("tmp.print.xdpi", QVariant(0));
        SetTempParamBytes("tmp.boards.flatbeds.readyBits", {});
    }
    void TearDown() override
    {
        g_paramMgr.GetBoxParams(0).clear();
        QSqlDatabase::removeDatabase(QString::fromLatin1(EkPrintMgrImp::kLogConnection));
        g_printTasksPath.clear();
        g_printTasksLogPath.clear();
        WorkFolderTest::TearDown();
    }

    void WriteSettings(const std::string& para, const std::string& dpi)
    {
        testsupport::WriteFile("json/para.json", para);
        testsupport::WriteFile("json/para_dpi.json", dpi);
        ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
    }

    std::string AreaFile() const { return folder() + "/drives/c/ekconfig/bat.prn"; }

    testsupport::EnvGuard m_drives{"VANTREL_DRIVES"};
    BoxRecorder boxes;
};

// Answers the next file dialog that opens with `files` (none: cancels it);
// looks again every 10 ms for up to 30 s.
inline void AnswerFileDialog(const QStringList& files, int triesLeft = 3000)
{
    QTimer::singleShot(triesLeft == 3000 ? 0 : 10, [files, triesLeft] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (dialog == nullptr || !dialog->isVisible())
                continue;
            // Typed into the dialog's field; a dialog that refuses is closed
            // and the case fails with what it held.
            const std::string refused = testsupport::AnswerFileDialog(dialog, files);
            if (!refused.empty())
                ADD_FAILURE() << refused;
            return;
        }
        if (triesLeft > 0)
            AnswerFileDialog(files, triesLeft - 1);
    });
}

} // namespace pctest
