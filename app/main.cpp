// Vantrel: the operator's console for the flatbed UV printer.
//
// Start-up runs in a fixed order: the process-wide tables, the application
// object, the command line, the logger and the language, the parameter
// definitions, the style sheet, the main window. Only the steps whose parts
// exist are run here; the program says what it did in one line.
#include "platform/DrivePath.h"

#include <QApplication>
#include <QStringList>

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

    std::printf("Vantrel: machine folder %s ready, application built, debug %s, debug flags [%s]; "
                "no main window yet\n",
                configDir.c_str(), debugArgs.debug ? "on" : "off",
                qPrintable(debugArgs.flags.join(QLatin1Char(','))));
    return 0;
}
