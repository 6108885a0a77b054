#include "AppStartup.h"

#include "ButtonReturnKeys.h"
#include "EkParamAccess.h"
#include "EkParamKept.h"
#include "EkParamMgr.h"
#include "EkParamMgrLoad.h"
#include "LanguageDlg.h"
#include "MyQTranslator.h"
#include "PlaceholderColour.h"
#include "ResultBox.h"
#include "networklog/Logger.h"
#include "platform/Debugger.h"
#include "platform/FileDialogFit.h"
#include "platform/Language.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QTranslator>
#include <QWidget>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QFile>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <mutex>
#include <utility>

void parseArguments(const QStringList& arguments)
{
    qDebug() << "Arguments : " << arguments;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString arg = arguments[i].toLower();
        if (arg == QLatin1String("-debug")) {
            for (int count = 1; !plat::debuggerAttached(); ++count) {
                std::printf("Waiting debugger (%d)\n", count);
                std::fflush(stdout);
                QThread::msleep(1000);
            }
            plat::breakIntoDebugger();
        } else if (arg.startsWith(QLatin1String("-debug."))) {
            const QString flag = arg.mid(7);
            if (!flag.isEmpty())
                SetTempParamValue(QString("debug.flag.%1").arg(flag).toUtf8().constData(), QVariant(1));
        }
    }
}

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerStyleResources()
{
    Q_INIT_RESOURCE(styles);
}

QString mergeStyleSheets(const QStringList& fileNames, QString folder)
{
    // The sheets draw with pictures from this library's resource
    // (":/qss/..."); a static library's resource is registered by hand, and
    // referencing it here keeps the linker from dropping it.
    static std::once_flag resources;
    std::call_once(resources, registerStyleResources);
    if (!folder.endsWith('/'))
        folder += '/';
    QString mainPart, ordinary, late;
    for (const QString& name : fileNames) {
        QFile file(folder + name);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream in(&file);
        in.setCodec("UTF-8");
        const QString content = in.readAll();
        if (name == QLatin1String("main.qss"))
            mainPart = content;
        else if (name.startsWith('_'))
            late += content;
        else
            ordinary += content;
    }
    return mainPart + ordinary + late;
}

QStringList styleSheetFiles(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
}

void installParamTranslation()
{
    SetParamTextsLoader([](std::string path) { return MyQTranslator::GetInstance().LoadLangFile(std::move(path)); });
}

bool needsMaximizedWindow(const QSize& screen, const QSize& window)
{
    return screen.width() < window.width() || screen.height() < window.height();
}

namespace {

const char* languageCode(int language)
{
    switch (language) {
    case 0: return "zh_cn";
    case 2: return "zh_hk";
    default: return "en_us";
    }
}

// The Windows language id of a stored language choice.
int languageId(int language)
{
    switch (language) {
    case 0: return plat::kLangSimplifiedChinese;
    case 2: return plat::kLangTraditionalChineseHongKong;
    default: return plat::kLangEnglish;
    }
}

// Qt's own catalogue of a stored language choice; English needs none.
QString qtCatalogue(int language)
{
    switch (language) {
    case 0: return QStringLiteral("qtbase_zh_CN");
    // Qt ships no Hong Kong catalogue; Taiwan's is its Traditional one.
    case 2: return QStringLiteral("qtbase_zh_TW");
    default: return QString();
    }
}

QLocale localeOf(int language)
{
    switch (language) {
    case 0: return QLocale(QLocale::Chinese, QLocale::China);
    case 2: return QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::HongKong);
    default: return QLocale(QLocale::English, QLocale::UnitedStates);
    }
}

// The file model writes a file's date in the system's locale; this writes
// it in the view's, which follows the default one.
class FileDateDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.column() != kDateColumn)
            return;
        const QString path = index.data(QFileSystemModel::FilePathRole).toString();
        if (!path.isEmpty())
            option->text = option->locale.toString(QFileInfo(path).lastModified(), QLocale::ShortFormat);
    }

private:
    static constexpr int kDateColumn = 3; // name, size, type, date modified
};

// Gives every file dialog, the ones the static QFileDialog functions make
// too, the date delegate before it first shows.
class FileDialogDates : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* dialog = qobject_cast<QFileDialog*>(watched);
            if (dialog != nullptr && !dialog->property(kAdapted).toBool()) {
                dialog->setProperty(kAdapted, true);
                dialog->setItemDelegate(new FileDateDelegate(dialog));
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr const char* kAdapted = "vantrelFileDates";
};

} // namespace

bool loadQtTranslation(QTranslator& translator, int language)
{
    const QString catalogue = qtCatalogue(language);
    if (catalogue.isEmpty())
        return false;
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    if (translator.load(catalogue, folder))
        return true;
    qWarning("Qt translation %s not found in %s", qPrintable(catalogue), qPrintable(folder));
    return false;
}

void applyConsoleLocale(QApplication& app, int language)
{
    // Numbers keep the form they had under the C locale: a table's offset of
    // 1500 does not turn into "1,500" beside the editor's 1500.
    QLocale locale = localeOf(language);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(locale);
    static QPointer<FileDialogDates> dates;
    if (dates.isNull()) {
        dates = new FileDialogDates(&app);
        app.installEventFilter(dates);
    }
    // Those dates are longer than Qt's file dialog makes room for.
    plat::fitEveryFileDialog();
}

int runConsole(QApplication& app, const ConsoleParts& parts)
{
    parseArguments(app.arguments());

    resetLogger();

    // The rule for Return holds from the first window on: the language
    // dialog of a first start comes before the main window, which would
    // otherwise be the first to put it in place.
    KeepReturnOffButtons();

    // A stored choice of 3 means "ask at the next start". The answer holds
    // for this run as it was given: read back from a file that could not
    // keep it, it would say "ask" again and start the console in English.
    int language = LanguageDlg::ReadLanguage();
    const bool asked = language == 3;
    if (asked) {
        language = parts.chooseLanguage();
        if (language < 0) {
            stopLogger();
            return 0;
        }
    }
    MyQTranslator& translator = MyQTranslator::GetInstance();
    auto pluginTranslator = std::make_unique<QTranslator>();
    // Installed first, so the console's own translations win where both
    // know a text.
    auto qtTranslator = std::make_unique<QTranslator>();
    if (loadQtTranslation(*qtTranslator, language))
        QCoreApplication::installTranslator(qtTranslator.get());
    translator.SetLang(languageCode(language));
    translator.load(QString(":/%1.qm").arg(languageCode(language)));
    if (language == 1)
        pluginTranslator->load(":/en-us-plugin.qm");
    qDebug(" ret:%d", QCoreApplication::installTranslator(&translator));
    qDebug(" ret2:%d", QCoreApplication::installTranslator(pluginTranslator.get()));
    const bool stored = LanguageDlg::WriteLanguage(language);
    applyConsoleLocale(app, language);
    // The platform layer's messages (and the libraries') speak the console's
    // language, not the system's locale.
    plat::setConsoleUiLanguageId(languageId(language));
    // A choice just made that the file cannot keep is told, in the language
    // chosen, once the window is up.
    if (asked && !stored)
        LanguageDlg::TellChoiceNotStored();

    // The command tables' own loader reports its failures; start-up goes on
    // without definitions when they cannot be read.
    installParamTranslation();
    g_paramMgr.SetSerializeType(2);
    if (!g_paramMgr.LoadParamsFile(std::string()))
        qCritical("load params file failed");
    // The settings that 保存 keeps in the console rather than on a board.
    // What the operator must know of them (a file that could not be read, a
    // value its definition does not take) is told once the window is up,
    // in the language just installed.
    const QString keptTold = ekkept::Told(ekkept::Load());
    if (!keptTold.isEmpty())
        plat::postMessageBox(WarningTitle().toStdString(), keptTold.toStdString(), plat::MessageIcon::Warning);

    const QString qss = QStringLiteral("./qss");
    app.setStyleSheet(mergeStyleSheets(styleSheetFiles(qss), qss));
    installPlaceholderColour(app);

    std::unique_ptr<QWidget> window = parts.makeMainWindow();
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen != nullptr && needsMaximizedWindow(screen->size(), window->size()))
        window->showMaximized();
    else
        window->show();

    const int result = parts.runEventLoop();

    stopLogger();
    window.reset();
    pluginTranslator.reset();
    qtTranslator.reset();
    return result;
}
