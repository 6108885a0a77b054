// Vantrel: the operator's console for the flatbed UV printer.
//
// Start-up runs in a fixed order: the process-wide tables, the application
// object, the command line, the logger and the language, the parameter
// definitions, the style sheet, the main window. Only the steps whose parts
// exist are run here; the program says what it did in one line.
#include "LanguageDlg.h"
#include "MyQTranslator.h"
#include "networklog/Logger.h"
#include "platform/DrivePath.h"

#include <QApplication>
#include <QStringList>
#include <QTranslator>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// "-debug" switches debugging on; "-debug.<flag>" sets one debug flag. Flag
// names keep their text; the prefix is compared in lower case.
struct DebugArgs {
    bool debug = false;
    QStringList flags;
};

DebugArgs parseDebugArgs(const QStringList& args)
{
    DebugArgs out;
    for (int i = 1; i < args.size(); ++i) {
        const QString lower = args[i].toLower();
        if (lower == QLatin1String("-debug"))
            out.debug = true;
        else if (lower.startsWith(QLatin1String("-debug.")))
            out.flags << args[i].mid(7);
    }
    return out;
}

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
    const DebugArgs debugArgs = parseDebugArgs(app.arguments());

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

    std::printf("Vantrel: machine folder %s ready, logger started, language %s, debug %s, "
                "debug flags [%s]; no main window yet\n",
                configDir.c_str(), languageCode(language), debugArgs.debug ? "on" : "off",
                qPrintable(debugArgs.flags.join(QLatin1Char(','))));

    stopLogger();
    return 0;
}
