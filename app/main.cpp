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
#include "MyQTranslator.h"
#include "WindowsFonts.h"
#include "EkParamMgr.h"
#include "networklog/Logger.h"
#include "platform/DrivePath.h"
#include "platform/Termination.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QTranslator>

#include <filesystem>
#include <memory>
#include <system_error>

namespace {

const char* languageCode(int language)
{
    switch (language) {
    case 0: return "zh_cn";
    case 2: return "zh_hk";
    default: return "en_us";
    }
}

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
    parseArguments(app.arguments());

    resetLogger();

    // A stored choice of 3 means "ask at the next start".
    if (LanguageDlg::ReadLanguage() == 3) {
        LanguageDlg dlg;
        if (dlg.exec() != QDialog::Accepted) {
            stopLogger();
            return 0;
        }
    }
    const int language = LanguageDlg::ReadLanguage();
    MyQTranslator& translator = MyQTranslator::GetInstance();
    auto pluginTranslator = std::make_unique<QTranslator>();
    translator.SetLang(languageCode(language));
    translator.load(QString(":/%1.qm").arg(languageCode(language)));
    if (language == 1)
        pluginTranslator->load(":/en-us-plugin.qm");
    qDebug(" ret:%d", QCoreApplication::installTranslator(&translator));
    qDebug(" ret2:%d", QCoreApplication::installTranslator(pluginTranslator.get()));
    LanguageDlg::WriteLanguage(language);

    // The command tables' own loader reports its failures; start-up goes on
    // without definitions when they cannot be read.
    installParamTranslation();
    g_paramMgr.SetSerializeType(2);
    if (!g_paramMgr.LoadParamsFile(std::string()))
        qCritical("load params file failed");

    const QString qss = QStringLiteral("./qss");
    app.setStyleSheet(mergeStyleSheets(styleSheetFiles(qss), qss));

    auto window = std::make_unique<MainDialog>(nullptr);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen != nullptr && needsMaximizedWindow(screen->size(), window->size()))
        window->showMaximized();
    else
        window->show();

    const int result = app.exec();

    stopLogger();
    window.reset();
    pluginTranslator.reset();
    return result;
}
