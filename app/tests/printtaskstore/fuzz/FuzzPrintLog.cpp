// The print log is read back from "db/print_task/print_log.db" at every
// start, and whatever that file holds (an older program's table, a damaged
// file, another tool's rows) must load or be refused without fault, must
// never give more entries than the log keeps, and must take new entries or
// refuse them without fault.
//
// Input: the database file.
#include "EkPrintMgrImp.h"
#include "EkParamAccess.h"
#include "PrintTaskItem.h"

#include "fuzz/FuzzQtSupport.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <cstdint>

using fuzzsupport::check;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzsupport::startQt<QCoreApplication>(argc, argv);
    SetTempParamValue("tmp.board.id", QVariant(0));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzzsupport::InPrivateFolder inFolder(fuzzsupport::privateFolder("vt-fuzz-printlog"));
    fuzzsupport::writeFile("db/print_task/print_log.db", data, size);
    {
        EkPrintMgrImp store;
        store.LoadLogFromDB();
        check(store.m_logs.size() <= std::size_t(EkPrintMgrImp::kMaxLogItems));

        PrintTaskItem task;
        task.FileName = "copy.prn";
        task.FilePath = "C:/jobs/copy.prn";
        store.MakeLogItem(task, E_TaskState_Finished);
        check(store.m_logs.size() <= std::size_t(EkPrintMgrImp::kMaxLogItems));
        store.SaveLogToDB();

        EkPrintMgrImp again;
        again.LoadLogFromDB();
        check(again.m_logs.size() <= std::size_t(EkPrintMgrImp::kMaxLogItems));
    }
    // The next input is a new file under the same name: the connection goes
    // with this one, as at the end of a run of the program.
    QSqlDatabase::removeDatabase(QString::fromLatin1(EkPrintMgrImp::kLogConnection));
    return 0;
}
