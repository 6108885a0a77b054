#pragma once
// A store in a fresh working folder: the task file and the log database lie
// in its "db/print_task", PRN files beside it. The program-wide paths and the
// shared database connection are reset around every test, so each test sees
// the store as a fresh start of the program does.
#include "EkPrintMgr.h"
#include "EkPrintMgrImp.h"
#include "EkStartupTables.h"

#include "EkParamAccess.h"
#include "testsupport/WorkFolder.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QVariant>

#include <cstdint>
#include <filesystem>
#include <string>

namespace storetest {

inline void PutLe32(std::string& bytes, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

inline void PutLe16(std::string& bytes, std::size_t at, uint16_t value)
{
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// The plain 48-byte header with the fields the store reads; no raster.
inline std::string PlainHead(uint32_t xdpi, uint32_t ydpi, uint32_t width, uint32_t height, uint16_t colors)
{
    std::string bytes(48, '\0');
    PutLe32(bytes, 0, 0x5555);
    PutLe32(bytes, 4, xdpi);
    PutLe32(bytes, 8, ydpi);
    PutLe32(bytes, 16, height);
    PutLe32(bytes, 20, width);
    PutLe16(bytes, 28, colors);
    return bytes;
}

class StoreTest : public testsupport::WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        g_printTasksPath.clear();
        g_printTasksLogPath.clear();
        SetTempParamValue("tmp.board.id", QVariant(0));
    }
    void TearDown() override
    {
        QSqlDatabase::removeDatabase(QString::fromLatin1(EkPrintMgrImp::kLogConnection));
        g_printTasksPath.clear();
        g_printTasksLogPath.clear();
        WorkFolderTest::TearDown();
    }

    // A PRN file in the working folder, 720 x 600 dpi unless told otherwise.
    std::string Prn(const std::string& name, uint32_t width = 7200, uint32_t height = 6000, uint16_t colors = 4)
    {
        const std::string file = path(name);
        testsupport::WriteFile(file, PlainHead(720, 600, width, height, colors));
        return file;
    }

    static PrintTaskItem Record(const std::string& file, int32_t count = 1)
    {
        PrintTaskItem task;
        task.FilePath = file;
        task.FileName = std::filesystem::path(file).filename().string();
        task.AddTime = "2024.05.06 07:08:09";
        task.Count = count;
        return task;
    }

    // Adds a task for a new file of that name; its index.
    int Add(EkPrintMgr& store, const std::string& name, int32_t count = 1)
    {
        PrintTaskItem task = Record(Prn(name), count);
        return store.AddTask(task);
    }

    std::string TaskFile() const { return path("db/print_task/PrintTasks.json"); }
    bool TaskFileExists() const { return std::filesystem::exists(TaskFile()); }
    QJsonObject TaskFileJson() const
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(testsupport::ReadFile(TaskFile()))).object();
    }
};

} // namespace storetest
