// Vantrel: the operator's console for the flatbed UV printer.
//
// Start-up runs in a fixed order: the process-wide tables, the application
// object, the command line, the logger and the language, the parameter
// definitions, the style sheet, the main window. Only the steps whose parts
// exist are run here; the program says what it did in one line.
#include "AppStartup.h"
#include "EkCmdParamNetSender.h"
#include "EkPluginCommands.h"
#include "LanguageDlg.h"
#include "MyQTranslator.h"
#include "WindowsFonts.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "networklog/Logger.h"
#include "platform/DrivePath.h"

#include <QApplication>
#include <QStringList>
#include <QTranslator>

#include <cstdio>
#include <filesystem>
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

    const std::string configDir = plat::mapDrivePath("c://ekconfig");
    std::error_code ec;
    std::filesystem::create_directories(configDir, ec);
    if (ec)
        std::fprintf(stderr, "Vantrel: cannot create %s: %s\n", configDir.c_str(), ec.message().c_str());

    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(true);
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
    QTranslator pluginTranslator;
    translator.SetLang(languageCode(language));
    translator.load(QString(":/%1.qm").arg(languageCode(language)));
    if (language == 1)
        pluginTranslator.load(":/en-us-plugin.qm");
    qDebug(" ret:%d", QCoreApplication::installTranslator(&translator));
    qDebug(" ret2:%d", QCoreApplication::installTranslator(&pluginTranslator));
    LanguageDlg::WriteLanguage(language);

    // The command tables' own loader reports its failures; start-up goes on
    // without definitions when they cannot be read.
    installParamTranslation();
    g_paramMgr.SetSerializeType(2);
    if (!g_paramMgr.LoadParamsFile(std::string()))
        qCritical("load params file failed");
    // Parameter commands go to board 0 as raw frames once a board is connected.
    InstallBoardParamSender();
    // Panel plug-ins reach the boards only through these functions.
    RegisterPluginCommands();

    const QString qss = QStringLiteral("./qss");
    app.setStyleSheet(mergeStyleSheets(styleSheetFiles(qss), qss));

    std::printf("Vantrel: machine folder %s ready, logger started, language %s, %d parameters loaded, "
                "style sheet set, no-board %s; no main window yet\n",
                configDir.c_str(), languageCode(language), int(g_paramMgr.PeekCurrentBoxParams().size()),
                GetTempParamInt("debug.flag.no-board") == 1 ? "on" : "off");

    stopLogger();
    return 0;
}
