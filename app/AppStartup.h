#pragma once
// Start-up steps of the console that read the command line and the style
// sheet folder, and that wire the parameter model to the translator.
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QApplication;
class QTranslator;
class QWidget;

// Reads the program's arguments (the first is the program name): "-debug"
// waits for a debugger; "-debug.<flag>" sets the temporary parameter
// "debug.flag.<flag>" to 1. Arguments are compared and taken in lower case.
void parseArguments(const QStringList& arguments);

// Joins the style sheets named in `fileNames` from `folder`: "main.qss"
// first, files starting with "_" last, the others between, each group in
// list order. Files that cannot be read are skipped.
QString mergeStyleSheets(const QStringList& fileNames, QString folder);

// The regular files of `folder`, names only, sorted by name ignoring case.
QStringList styleSheetFiles(const QString& folder);

// Gives the parameter definitions loader the program's translator: after each
// load of the definitions, the parameter texts' translations
// ("json/params/all_params_lang.json") are merged into MyQTranslator's terms
// for the language set on it.
void installParamTranslation();

// Loads Qt's own texts (the standard buttons of every box, the file dialog)
// for a stored language choice from the system's packaged Qt translations:
// Simplified Chinese for 0, Traditional for the Hong Kong console (2). False
// for English, which needs none, and when the file is missing.
bool loadQtTranslation(QTranslator& translator, int language);

// The console's language for the dates and day names Qt writes by locale,
// whatever the system's: the default locale (numbers stay ungrouped), and
// the dates of every file dialog, which Qt would write in the system's.
void applyConsoleLocale(QApplication& app, int language);

// True when a screen of that size cannot hold a window of that size (it is
// narrower or lower): the main window is then shown maximised.
bool needsMaximizedWindow(const QSize& screen, const QSize& window);

// What the start-up takes from the program: the language dialog (the
// language chosen, 0 to 2, or -1 when the operator cancelled it), the main
// window, and the event loop (its result is the exit code).
struct ConsoleParts {
    std::function<int()> chooseLanguage;
    std::function<std::unique_ptr<QWidget>()> makeMainWindow;
    std::function<int()> runEventLoop;
};

// The start-up after the application object exists, and the shut-down: the
// command line, the logger, the language (0 when the operator cancels its
// dialog, with nothing further started), the translators, the parameter
// definitions, the style sheet, the main window and the event loop; then the
// logger stops before the main window goes, and the plug-in translator after
// it. Returns the exit code.
int runConsole(QApplication& app, const ConsoleParts& parts);
