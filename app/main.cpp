// Vantrel: the operator's console for the flatbed UV printer.
//
// Start-up runs in a fixed order: the process-wide tables (built before
// main, the jog worker among them), the application object, the command
// line, the logger and the language, the parameter definitions, the style
// sheet, the main window. Shut-down stops the logger first, then destroys
// the main window, which stops the print task, releases the board links,
// stops the RIP receiver and unloads the plug-ins.
#include "AppStartup.h"
#include "LanguageDlg.h"
#include "MainDialog.h"
#include "WindowsFonts.h"
#include "platform/DrivePath.h"
#include "platform/Termination.h"

#include <QApplication>
#include <QDialog>

#include <filesystem>
#include <memory>
#include <system_error>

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
    parts.askLanguage = [] {
        LanguageDlg dlg;
        return dlg.exec() == QDialog::Accepted;
    };
    parts.makeMainWindow = [] { return std::make_unique<MainDialog>(nullptr); };
    parts.runEventLoop = [] { return QApplication::exec(); };
    return runConsole(app, parts);
}
