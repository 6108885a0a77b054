// Vantrel: the operator's console for the flatbed UV printer.
//
// Start-up runs in a fixed order: the process-wide tables (built before
// main, the jog worker among them), the application object, the command
// line, the logger and the language, the parameter definitions, the style
// sheet, the main window. Shut-down stops the logger first, then destroys
// the main window, which stops the print task, releases the board links,
// stops the RIP receiver and unloads the plug-ins; a receiver it let go is
// waited for before the process-wide tables go.
#include "AppStartup.h"
#include "EkLog.h"
#include "LanguageDlg.h"
#include "MainDialog.h"
#include "RipDataThread.h"
#include "WindowsFonts.h"
#include "platform/DrivePath.h"
#include "platform/Termination.h"

#include <QApplication>
#include <QDialog>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

// How long the end of the program waits for a RIP receiver let go.
constexpr int kLetGoEndMs = 1000;

} // namespace

int main(int argc, char* argv[])
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

    // Machine data of other parts lands here; a failure shows when they write.
    std::error_code ec;
    std::filesystem::create_directories(plat::mapDrivePath("c://ekconfig"), ec);

    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(true);
    plat::quitOnTerminationRequest();
    InstallWindowsFontSubstitutes();

    ConsoleParts parts;
    parts.chooseLanguage = [] {
        LanguageDlg dlg;
        return dlg.exec() == QDialog::Accepted ? dlg.Choice() : -1;
    };
    parts.makeMainWindow = [] { return std::make_unique<MainDialog>(nullptr); };
    parts.runEventLoop = [] { return QApplication::exec(); };
    const int status = runConsole(app, parts);

    // A RIP receiver the closing window let go still serves its stream on
    // the tables that are torn down after main returns (the board threads'
    // list among them): it gets a moment more to end. One that still runs
    // then must not see that tear-down, so the program leaves without it,
    // and without the exit hooks: the plain-text log gets its end banner
    // here instead.
    if (!RipDataThread::WaitForLetGo(kLetGoEndMs)) {
        EkLog::Finish();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
