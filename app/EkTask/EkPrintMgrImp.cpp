// The task file "PrintTasks.json" and the PRN header of a task.
#include "EkPrintMgrImp.h"

#include "EkParamAccess.h"
#include "platform/ByteOrder.h"
#include "platform/DrivePath.h"
#include "platform/FileSave.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <limits>

namespace {

constexpr int kPrnHeadSize = 48;
// "QWPZ" heads are longer; the fields taken from them all lie in the first 52.
constexpr int kQwpzReadSize = 52;
constexpr int kQwpzBoardId = 24151;
const unsigned char kQwpzMark[4] = {'Q', 'W', 'P', 'Z'};

QString ToQString(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// A JSON number as an int32; anything else, or a number no int32 holds, is 0.
int32_t JsonInt(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < std::numeric_limits<int32_t>::min()
        || number > std::numeric_limits<int32_t>::max())
        return 0;
    return static_cast<int32_t>(number);
}

std::string JsonString(const QJsonValue& value)
{
    return value.toString().toStdString();
}

QJsonObject TaskToJson(const PrintTaskItem& task)
{
    QJsonObject object;
    object.insert(QStringLiteral("Uuid"), ToQString(task.Uuid));
    object.insert(QStringLiteral("AddTime"), ToQString(task.AddTime));
    object.insert(QStringLiteral("FileName"), ToQString(task.FileName));
    object.insert(QStringLiteral("FilePath"), ToQString(task.FilePath));
    object.insert(QStringLiteral("Count"), task.Count);
    object.insert(QStringLiteral("FinishCount"), task.FinishCount);
    object.insert(QStringLiteral("TaskState"), task.TaskState);
    object.insert(QStringLiteral("CopyCountX"), task.CopyCountX);
    object.insert(QStringLiteral("CopyPaddingXmm"), task.CopyPaddingXmm);
    object.insert(QStringLiteral("CopyPaddingYmm"), task.CopyPaddingYmm);
    return object;
}

PrintTaskItem TaskFromJson(const QJsonObject& object)
{
    PrintTaskItem task;
    task.Uuid = JsonString(object.value(QStringLiteral("Uuid")));
    task.AddTime = JsonString(object.value(QStringLiteral("AddTime")));
    task.FileName = JsonString(object.value(QStringLiteral("FileName")));
    task.FilePath = JsonString(object.value(QStringLiteral("FilePath")));
    // The file may have been edited by hand: counts are held where the
    // table can show them and a finished copy can be added without wrapping
    // (0 <= Count <= kMaxTaskCopies, 0 <= FinishCount <= kMaxTaskFinished),
    // and a gap no table cell would take is none. A run may finish more
    // copies than were asked, so FinishCount keeps a value past Count.
    task.Count = std::clamp(JsonInt(object.value(QStringLiteral("Count"))), 0, kMaxTaskCopies);
    task.FinishCount = std::clamp(JsonInt(object.value(QStringLiteral("FinishCount"))), 0, kMaxTaskFinished);
    task.TaskState = JsonInt(object.value(QStringLiteral("TaskState")));
    const int32_t across = JsonInt(object.value(QStringLiteral("CopyCountX")));
    task.CopyCountX = std::clamp(across, 1, kMaxTaskCopies);
    const double gapX = object.value(QStringLiteral("CopyPaddingXmm")).toDouble(0.0);
    const double gapY = object.value(QStringLiteral("CopyPaddingYmm")).toDouble(0.0);
    task.CopyPaddingXmm = IsTaskCopyPadding(gapX) ? gapX : 0.0;
    task.CopyPaddingYmm = IsTaskCopyPadding(gapY) ? gapY : 0.0;
    return task;
}

} // namespace

EkPrintMgrImp::EkPrintMgrImp()
    : m_storeDir(QStringLiteral("db/print_task"))
{
    m_logDbPath = m_storeDir.absoluteFilePath(QStringLiteral("print_log.db"));
}

std::string EkPrintMgrImp::NewUuid()
{
    return QUuid::createUuid().toString(QUuid::Id128).toStdString();
}

bool EkPrintMgrImp::ReadPrnHeader(PrintTaskItem& task)
{
    // Regular files only, looked at before opening: a FIFO would block the
    // open (and start-up with it) until something writes to it, and a
    // device or a folder holds no PRN header.
    const std::string path = plat::mapDrivePath(task.FilePath);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;

    // A file shorter than the header is taken with the missing fields zero.
    unsigned char head[kQwpzReadSize] = {};
    const qint64 got = file.read(reinterpret_cast<char*>(head), kPrnHeadSize);
    const int boardId = GetTempParamInt("tmp.board.id");

    int32_t width = 0;
    int32_t height = 0;
    if (got >= 4 && std::memcmp(head, kQwpzMark, sizeof kQwpzMark) == 0 && boardId == kQwpzBoardId) {
        file.read(reinterpret_cast<char*>(head) + kPrnHeadSize, kQwpzReadSize - kPrnHeadSize);
        width = static_cast<int32_t>(plat::loadLe32(head + 8));
        height = static_cast<int32_t>(plat::loadLe32(head + 12));
        task.Colors = static_cast<int16_t>(plat::loadLe16(head + 16));
        task.XDPI = static_cast<int32_t>(plat::loadLe32(head + 24));
        task.YDPI = static_cast<int32_t>(plat::loadLe32(head + 28));
    } else {
        task.XDPI = static_cast<int32_t>(plat::loadLe32(head + 4));
        task.YDPI = static_cast<int32_t>(plat::loadLe32(head + 8));
        height = static_cast<int32_t>(plat::loadLe32(head + 16));
        width = static_cast<int32_t>(plat::loadLe32(head + 20));
        task.Colors = static_cast<int16_t>(plat::loadLe16(head + 28));
    }
    task.HeightMm = task.YDPI > 0 ? static_cast<double>(height) / task.YDPI * 25.4 : 0.0;
    task.WidthMm = task.XDPI > 0 ? static_cast<double>(width) / task.XDPI * 25.4 : 0.0;
    task.TaskState = E_TaskState_Ready;
    return true;
}

bool EkPrintMgrImp::LoadFrom(const std::string& path, bool* damaged)
{
    if (damaged != nullptr)
        *damaged = false;
    if (path.empty())
        return false;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // Missing is a first start; a file that is there and cannot be
        // opened holds a queue this run cannot see.
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error))
            return true;
        qWarning("### cannot open the task file '%s': %s", path.c_str(), file.errorString().toLocal8Bit().constData());
        if (damaged != nullptr)
            *damaged = true;
        return false;
    }

    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        qDebug("JSON格式错误");
        if (damaged != nullptr)
            *damaged = true;
        return false;
    }
    const QJsonObject root = doc.object();
    // "App" and "SaveTime" are written for people reading the file.
    const QJsonValue autoRemove = root.value(QStringLiteral("AutoRemoveAfterFinish"));
    if (autoRemove.isBool())
        AutoRemoveAfterFinish = autoRemove.toBool();

    const QJsonValue tasks = root.value(QStringLiteral("tasks"));
    if (!tasks.isArray()) {
        if (damaged != nullptr)
            *damaged = true;
        return false;
    }

    std::vector<PrintTaskItem> loaded;
    for (const QJsonValue& element : tasks.toArray()) {
        PrintTaskItem task = TaskFromJson(element.toObject());
        // The header is read again, so a task that was printing when the
        // program ended comes back ready.
        ReadPrnHeader(task);
        loaded.push_back(std::move(task));
    }
    m_tasks = std::move(loaded);
    return true;
}

bool EkPrintMgrImp::SaveTo(const std::string& path)
{
    if (path.empty())
        return false;
    if (m_taskFileHeld) {
        qWarning("### the task file '%s' could not be read nor set aside: it is not written over", path.c_str());
        return false;
    }

    QJsonArray tasks;
    for (const PrintTaskItem& task : m_tasks)
        tasks.append(TaskToJson(task));
    QJsonObject root;
    root.insert(QStringLiteral("App"), QStringLiteral("EkTools.PrintTask"));
    root.insert(QStringLiteral("SaveTime"),
                QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
    root.insert(QStringLiteral("AutoRemoveAfterFinish"), AutoRemoveAfterFinish);
    root.insert(QStringLiteral("tasks"), tasks);

    const QString target = QString::fromStdString(path);
    QDir().mkpath(QFileInfo(target).absolutePath());
    // Replaced whole, so a crash while saving never leaves a cut task list.
    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Compact);
    if (!plat::replaceFile(path, text.constData(), static_cast<std::size_t>(text.size()))) {
        qDebug("Could not open file for writing");
        return false;
    }
    return true;
}

std::string EkPrintMgrImp::SetAsideDamaged(const std::string& path)
{
    std::string error;
    const std::string kept = plat::setAsideDamaged(path, &error);
    if (kept.empty())
        qWarning("### cannot set the damaged task file '%s' aside: %s", path.c_str(), error.c_str());
    else
        qWarning("### the task file '%s' could not be read; it is kept as '%s'", path.c_str(), kept.c_str());
    return kept;
}
