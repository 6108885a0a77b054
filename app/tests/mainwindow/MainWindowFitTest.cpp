// The main window on a small screen under the shipped style sheets: it fits
// 1366 x 768 with every control whole, the area print's fields lie beneath the
// preview, the connected machine's button and the alarm texts stay readable,
// the box that tells of the connect is wide enough for its title, spin boxes
// show their arrows and the help button's mark sits whole in its ring; in
// English and Traditional Chinese too, it fits with every control whole.
#include "MainWindowTestEnv.h"

#include "AppStartup.h"
#include "MyLabel.h"
#include "MyQTranslator.h"
#include "PrintControlDlg.h"
#include "testsupport/DrawnText.h"
#include "testsupport/FileDialogDates.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>
#include <QAbstractSpinBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QHeaderView>
#include <QTranslator>
#include <QTreeView>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>

#include <QStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <queue>

using namespace mwtest;

namespace {

// A 1366 x 768 screen less a task bar.
const QSize kSmallScreen(1366, 728);

QStringList g_styleWarnings;

void CollectStyleWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_styleWarnings << text;
}

double Luminance(QColor color)
{
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.red()) + 0.7152 * channel(color.green()) + 0.0722 * channel(color.blue());
}

double Contrast(QColor a, QColor b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour that most pixels of `area` in `image` show.
QColor MostCommon(const QImage& image, const QRect& area)
{
    std::map<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y)];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? QColor() : QColor(most->first);
}

// Whether a pixel can be told from `face` at a glance: a grey arrow on a
// light button still can.
bool StandsOut(QColor pixel, QColor face)
{
    return Contrast(pixel, face) >= 1.5;
}

// For each row of `area` that has pixels standing out from the face most of
// the area shows, how many it has, top to bottom.
std::vector<int> MarkedRows(const QImage& image, const QRect& area)
{
    const QColor face = MostCommon(image, area);
    std::vector<int> rows;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int marked = 0;
        for (int x = area.left(); x <= area.right(); ++x)
            marked += StandsOut(image.pixelColor(x, y), face) ? 1 : 0;
        if (marked > 0)
            rows.push_back(marked);
    }
    return rows;
}

// A spin box's button, as the style places it, less two pixels all round
// (its edges are no arrow).
QRect ButtonInside(QAbstractSpinBox& box, QStyle::SubControl button)
{
    QStyleOptionSpinBox option;
    option.initFrom(&box);
    option.frame = box.hasFrame();
    option.buttonSymbols = box.buttonSymbols();
    option.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp
                         | QStyle::SC_SpinBoxDown;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    return box.style()->subControlRect(QStyle::CC_SpinBox, &option, button, &box).adjusted(2, 2, -2, -2);
}

// What a spin box shows in its two buttons: an arrow pointing up in the up
// button (its marked rows widen downwards) and one pointing down in the
// down button; empty when it does.
std::string ArrowFaults(QAbstractSpinBox& box)
{
    const QImage image = box.grab().toImage();
    std::string faults;
    const struct {
        QStyle::SubControl button;
        const char* name;
        bool up;
    } buttons[] = {{QStyle::SC_SpinBoxUp, "up", true}, {QStyle::SC_SpinBoxDown, "down", false}};
    for (const auto& b : buttons) {
        const QRect inside = ButtonInside(box, b.button);
        const std::vector<int> rows = MarkedRows(image, inside);
        std::string widths;
        for (int w : rows)
            widths += std::to_string(w) + " ";
        const bool pointing = rows.size() >= 2 && (b.up ? rows.front() < rows.back() : rows.front() > rows.back());
        if (inside.width() < 5 || inside.height() < 3 || !pointing)
            faults += std::string(b.name) + " button " + std::to_string(inside.width()) + "x"
                      + std::to_string(inside.height()) + " shows no arrow (marked rows: " + widths + "); ";
    }
    return faults;
}

// How an arrow shows in a spin box's button: dark where the button steps,
// grey where the box can go no further that way or is disabled (it still
// stands out from the face, but faintly). Empty when it shows `dark`.
std::string ArrowShadeFault(QAbstractSpinBox& box, QStyle::SubControl button, bool dark)
{
    const QImage image = box.grab().toImage();
    const QRect inside = ButtonInside(box, button);
    const QColor face = MostCommon(image, inside);
    double strongest = 1.0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            strongest = std::max(strongest, Contrast(image.pixelColor(x, y), face));
    // The sheet's arrows: #1a202c (13:1 on the face) and #9aa5b4 (about 2:1).
    const bool shown = dark ? strongest >= 7.0 : strongest >= 1.5 && strongest < 4.0;
    if (shown)
        return "";
    return std::string(button == QStyle::SC_SpinBoxUp ? "up" : "down") + " arrow at " + std::to_string(strongest)
           + ":1 on its face, expected " + (dark ? "dark" : "grey");
}

bool InsideScrollArea(const QWidget* widget, const QWidget* top)
{
    for (const QWidget* w = widget->parentWidget(); w != nullptr && w != top; w = w->parentWidget())
        if (qobject_cast<const QScrollArea*>(w) != nullptr)
            return true;
    return false;
}

// Every shown control of the current page and the bars that the window does
// not let the operator scroll to, or that is narrower or lower than its text
// needs.
std::vector<std::string> CutOrHidden(QWidget& window)
{
    // A heartbeat that ended in the last events set the status and position
    // texts; the layouts they asked for would run only at the next round.
    for (int round = 0; round < 4; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    std::vector<std::string> faults;
    const QRect area = window.rect();
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(widget) != nullptr
            || qobject_cast<QLineEdit*>(widget) != nullptr || qobject_cast<QAbstractSpinBox*>(widget) != nullptr
            || qobject_cast<QComboBox*>(widget) != nullptr
            || (qobject_cast<QLabel*>(widget) != nullptr && !static_cast<QLabel*>(widget)->text().isEmpty());
        if (!control || !widget->isVisibleTo(&window) || InsideScrollArea(widget, &window))
            continue;
        if (widget->parentWidget() != nullptr
            && (widget->parentWidget()->inherits("QComboBox") || widget->parentWidget()->inherits("QAbstractSpinBox")))
            continue; // the box's own line edit
        const QRect rect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        const std::string name = (widget->objectName().isEmpty() ? std::string(widget->metaObject()->className())
                                                                  : widget->objectName().toStdString());
        if (!area.contains(rect))
            faults.push_back(name + " outside the window");
        // A label may wrap; a button, a field or a box must show its text whole.
        const QSize need = qobject_cast<QLabel*>(widget) != nullptr ? widget->minimumSizeHint() : widget->sizeHint();
        if (widget->width() < need.width() || widget->height() < need.height())
            faults.push_back(name + " cut: " + std::to_string(widget->width()) + "x" + std::to_string(widget->height())
                             + " < " + std::to_string(need.width()) + "x" + std::to_string(need.height()));
    }
    return faults;
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

class MainWindowFit : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // The style sheets as the start-up merges them from the program folder.
        const QString qss = QStringLiteral(VANTREL_DIST_DIR "/qss");
        const QStringList files = styleSheetFiles(qss);
        ASSERT_TRUE(files.contains("main.qss")) << files.join(' ').toStdString();
        const QString sheet = mergeStyleSheets(files, qss);
        ASSERT_FALSE(sheet.trimmed().isEmpty());
        g_styleWarnings.clear();
        QtMessageHandler previous = qInstallMessageHandler(CollectStyleWarnings);
        qApp->setStyleSheet(sheet);
        SetTempParamValue("debug.flag.no-board", 1);
        Make();
        window->resize(kSmallScreen);
        window->show();
        QApplication::processEvents();
        qInstallMessageHandler(previous);
        EXPECT_TRUE(g_styleWarnings.filter("style", Qt::CaseInsensitive).isEmpty())
            << g_styleWarnings.join('\n').toStdString();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        qApp->setStyleSheet(QString());
    }

    // Connects the simulated machine; answers the box and keeps its size.
    void Connect()
    {
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible())
                return;
            boxTitle = box->windowTitle();
            boxWidth = box->width();
            if (auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                boxTextWidth = text->width();
            box->done(QMessageBox::Ok);
        });
        answer.start(5);
        Child<QPushButton>(*window, "connectButton")->click();
        ASSERT_TRUE(WaitUntil([&] { return !boxTitle.isEmpty(); }, 10000));
        answer.stop();
        QApplication::processEvents();
    }

    // The window's least size fits the small screen, and at that size every
    // page shows each control whole.
    void ExpectEveryPageFitsTheSmallScreen()
    {
        const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
        EXPECT_LE(least.width(), kSmallScreen.width()) << least.width() << "x" << least.height();
        EXPECT_LE(least.height(), kSmallScreen.height()) << least.width() << "x" << least.height();
        auto* stack = Child<QStackedWidget>(*window, "stackedWidget");
        for (const char* page : {"printPage", "maintainPage", "alignPage"}) {
            SCOPED_TRACE(page);
            stack->setCurrentWidget(Child<QWidget>(*window, page));
            window->resize(kSmallScreen);
            QApplication::processEvents();
            EXPECT_EQ(window->size(), kSmallScreen);
            // A status text set while the page was being laid out is laid out
            // on a later turn of the event loop, which a busy machine may take
            // a while to reach.
            WaitUntil([this] { return CutOrHidden(*window).empty(); }, 5000);
            const std::vector<std::string> faults = CutOrHidden(*window);
            EXPECT_TRUE(faults.empty()) << Join(faults);
        }
    }

    QString boxTitle;
    int boxWidth = 0;
    int boxTextWidth = 0;
};

} // namespace

TEST_F(MainWindowFit, EveryPageFitsASmallScreenWithEveryControlWhole)
{
    Connect();
    ExpectEveryPageFitsTheSmallScreen();
}

// In English and Traditional Chinese, with the parameter terms over the
// translations as at start-up, the window still fits the small screen with
// every control whole: the longer English names of the trade included.
TEST_F(MainWindowFit, EachLanguageFitsASmallScreenWithEveryControlWhole)
{
    for (const char* language : {"en_us", "zh_hk"}) {
        SCOPED_TRACE(language);
        window.reset();
        MyQTranslator& translator = MyQTranslator::GetInstance();
        translator.SetLang(language);
        ASSERT_TRUE(translator.load(QStringLiteral(":/%1.qm").arg(QLatin1String(language))));
        ASSERT_TRUE(translator.LoadLangFile("json/params/all_params_lang.json"));
        ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
        Make();
        window->resize(kSmallScreen);
        window->show();
        QApplication::processEvents();
        boxTitle.clear();
        Connect();
        ExpectEveryPageFitsTheSmallScreen();
        window.reset();
        QCoreApplication::removeTranslator(&translator);
        translator.SetLang(std::string());
    }
}

TEST_F(MainWindowFit, AreaFieldsLieBeneathThePreview)
{
    Connect();
    auto* label = Child<MyLabel>(*window, "prnshowlabel");
    auto* scroll = Child<QScrollArea>(*window, "scrollArea");
    QWidget* page = Child<QWidget>(*window, "printPage");
    // The preview shows whole, without scrolling, at the least size it asks.
    EXPECT_LE(label->width(), scroll->viewport()->width());
    EXPECT_LE(label->height(), scroll->viewport()->height());
    EXPECT_GE(label->height(), label->minimumHeight());
    const QRect preview(scroll->mapTo(page, QPoint(0, 0)), scroll->size());
    for (const char* name : {"areaXEdit", "areaYEdit", "areaWEdit", "areaHEdit"}) {
        SCOPED_TRACE(name);
        auto* edit = Child<QLineEdit>(*window, name);
        QWidget* bar = edit->parentWidget();
        ASSERT_NE(bar, nullptr);
        const QRect barRect(bar->mapTo(page, QPoint(0, 0)), bar->size());
        EXPECT_TRUE(page->rect().contains(barRect));
        EXPECT_FALSE(barRect.intersects(preview)) << barRect.x() << "," << barRect.y() << " " << barRect.width() << "x"
                                                   << barRect.height() << " preview " << preview.x() << "," << preview.y()
                                                   << " " << preview.width() << "x" << preview.height();
        // The field, its axis text and its unit lie whole inside the bar.
        for (QWidget* part : bar->findChildren<QWidget*>()) {
            EXPECT_TRUE(bar->rect().contains(part->geometry())) << part->objectName().toStdString();
            EXPECT_GE(part->width(), part->minimumSizeHint().width());
        }
        EXPECT_GE(edit->width(), edit->fontMetrics().horizontalAdvance("1000.0"));
    }
}

TEST_F(MainWindowFit, TheConnectedButtonAndItsBoxReadWell)
{
    Connect();
    auto* button = Child<QPushButton>(*window, "connectButton");
    ASSERT_EQ(button->text(), "联机(成功)");
    // What the button paints beside its text, against the text's colour.
    const QImage face = button->grab().toImage();
    const QColor background = face.pixelColor(4, face.height() / 2);
    const QColor text = button->palette().color(QPalette::ButtonText);
    EXPECT_GE(Contrast(text, background), 4.5) << text.name().toStdString() << " on " << background.name().toStdString();

    EXPECT_EQ(boxTitle, "提示");
    // Wide enough for the title beside a title bar's icon and three buttons:
    // its text is given at least 240 pixels, and the box holds the text.
    EXPECT_GE(boxTextWidth, 240) << "the box's text is " << boxTextWidth << " wide, the box " << boxWidth;
    EXPECT_GE(boxWidth, boxTextWidth) << "the box is narrower than its text";
}

// Every spin box keeps its two arrows under the sheet, also where it can go
// no further and when it is disabled: the sheet's own look for a field
// would otherwise leave two blank bevels. An arrow is dark where the box
// steps and grey where it can go no further or is disabled.
TEST_F(MainWindowFit, SpinBoxesShowTheirArrows)
{
    QSpinBox box;
    box.setRange(0, 10);
    box.resize(120, box.sizeHint().height());
    box.show();
    const struct {
        const char* state;
        int value;
        bool enabled;
        bool upDark;
        bool downDark;
    } states[] = {{"free", 5, true, true, true},
                  {"at its least", 0, true, true, false},
                  {"at its most", 10, true, false, true},
                  {"disabled", 5, false, false, false}};
    for (const auto& state : states) {
        SCOPED_TRACE(state.state);
        box.setValue(state.value);
        box.setEnabled(state.enabled);
        QApplication::processEvents();
        EXPECT_EQ(ArrowFaults(box), "");
        EXPECT_EQ(ArrowShadeFault(box, QStyle::SC_SpinBoxUp, state.upDark), "");
        EXPECT_EQ(ArrowShadeFault(box, QStyle::SC_SpinBoxDown, state.downDark), "");
    }

    // One of the window's own, on its page.
    auto* stack = Child<QStackedWidget>(*window, "stackedWidget");
    QWidget* align = Child<QWidget>(*window, "alignPage");
    stack->setCurrentWidget(align);
    auto* tabs = Child<QTabWidget>(*align, "tabWidget");
    auto* twoWay = Child<QSpinBox>(*align, "TWaySpinBox");
    tabs->setCurrentWidget(Child<QWidget>(*align, "tab_2"));
    QApplication::processEvents();
    ASSERT_TRUE(twoWay->isVisible());
    EXPECT_EQ(ArrowFaults(*twoWay), "");
}

// Pause, resume and stop keep their places and their width whatever
// board 0 reports: before any status and while it has told nothing but
// idle as during a print, paused, and after it.
TEST_F(MainWindowFit, PrintButtonsKeepTheirPlacesInEveryState)
{
    const char* const buttons[] = {"printPauseButton", "printContinueButton", "printStopButton"};
    const auto places = [&] {
        QApplication::processEvents();
        std::vector<QRect> rects;
        for (const char* name : buttons)
            rects.push_back(Child<QWidget>(*window, name)->geometry());
        return rects;
    };
    // The statuses alone: a connect changes the texts of the buttons beneath.
    const std::vector<QRect> idle = places();
    for (int code : {0, 0, 2, 4, 5, 0, 3, 6, 9, MainDialog::kStatusCommFailed, 0}) {
        SCOPED_TRACE(code);
        window->ShowPrinterStatus(code);
        const std::vector<QRect> now = places();
        for (std::size_t i = 0; i < now.size(); ++i)
            EXPECT_EQ(now[i], idle[i]) << buttons[i] << " at " << now[i].x() << " wide " << now[i].width() << ", first at "
                                       << idle[i].x() << " wide " << idle[i].width();
    }
}

// Every file dialog of the console shows its files' dates and sizes whole,
// beside the name and type, under a whole header, in each of the console's
// languages: 打开文件's, the configuration file's import and export, and the
// area's 另存为 (a dialog of Qt's static functions).
TEST_F(MainWindowFit, EveryFileDialogShowsItsDatesAndSizesWhole)
{
    // Qt hands a file dialog's column widths on to the next one through its
    // settings: each dialog here starts from none.
    const QString settingsFolder = QDir::current().absoluteFilePath("qtsettings");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder);
    struct SettingsBack {
        ~SettingsBack()
        {
            QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                               QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        }
    } settingsBack;

    ASSERT_TRUE(QDir().mkdir("files"));
    for (const char* name : {"files/plot.prn", "files/setup.pfc"}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 421.5 KiB: a size of three digits, a fraction and a unit.
        file.write(QByteArray(431616, 'x'));
        ASSERT_TRUE(file.flush());
        // Two-digit fields and the afternoon: the widest a date gets.
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2024, 12, 28), QTime(22, 58)), QFileDevice::FileModificationTime));
    }
    const QString folder = QDir::current().absoluteFilePath("files");
    Connect(); // the configuration file wants a connected console

    QAction* import = nullptr;
    QAction* exportFile = nullptr;
    for (QAction* action : window->HelpMenu()->findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("导入配置"))
            import = action;
        if (action->text() == QStringLiteral("导出配置"))
            exportFile = action;
    }
    ASSERT_NE(import, nullptr);
    ASSERT_NE(exportFile, nullptr);
    auto* area = Child<MyLabel>(*window, "prnshowlabel");
    const struct {
        const char* dialog;
        const char* file;
        std::function<void()> open;
    } dialogs[] = {
        {"打开文件", "plot.prn", [this] { window->PrintControlPage()->OpenAddTask(); }},
        {"导入配置", "setup.pfc", [import] { import->trigger(); }},
        {"导出配置", "setup.pfc", [exportFile] { exportFile->trigger(); }},
        {"另存为", "plot.prn", [area] { area->SaveSlot(); }},
    };
    const struct {
        int language;
        const char* date;
    } languages[] = {{0, "2024/12/28 下午10:58"}, {1, "12/28/24 10:58 PM"}, {2, "28/12/2024 下午10:58"}};
    const QLocale before;
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.dialog);
        for (const auto& c : languages) {
            SCOPED_TRACE(c.language);
            QSettings(QSettings::UserScope, QStringLiteral("QtProject")).remove(QStringLiteral("FileDialog"));
            QTranslator qtTexts;
            const bool translated = loadQtTranslation(qtTexts, c.language);
            if (translated)
                QCoreApplication::installTranslator(&qtTexts);
            applyConsoleLocale(*qApp, c.language);
            testsupport::FileDialogDateView seen;
            bool opened = false;
            QTimer look;
            QObject::connect(&look, &QTimer::timeout, [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (dialog == nullptr || !dialog->isVisible() || opened)
                    return;
                opened = true;
                seen = testsupport::LookAtFileDate(*dialog, folder, QString::fromLatin1(d.file));
                dialog->reject();
            });
            look.start(5);
            d.open();
            look.stop();
            applyConsoleLocale(*qApp, 1);
            QLocale::setDefault(before);
            if (translated)
                QCoreApplication::removeTranslator(&qtTexts);
            ASSERT_TRUE(opened) << "no file dialog";
            ASSERT_TRUE(seen.listed) << d.file << " was never listed";
            EXPECT_EQ(seen.dateDrawn, std::vector<std::string>{c.date});
            EXPECT_EQ(seen.sizeText.rfind("421", 0), 0u) << seen.sizeText;
            EXPECT_EQ(seen.sizeDrawn, std::vector<std::string>{seen.sizeText});
            EXPECT_EQ(seen.headerDrawn, std::vector<std::string>{seen.headerText});
            EXPECT_LE(seen.dateRight, seen.listWidth) << "the date column reaches past the list";
        }
    }
}

// The alarm texts on the slate title bar: still red and bold, and as
// readable as any text.
TEST_F(MainWindowFit, TheAlarmTextReadsWellOnTheTitleBar)
{
    auto* label = Child<QLabel>(*window, "labelStatus");
    QWidget* bar = Child<QWidget>(*window, "headWidget");
    for (int code : {MainDialog::kStatusCommFailed, 9}) {
        SCOPED_TRACE(code);
        window->ShowPrinterStatus(code);
        QApplication::processEvents();
        ASSERT_FALSE(label->text().isEmpty());
        const QImage image = bar->grab().toImage();
        const QColor background = MostCommon(image, QRect(label->mapTo(bar, QPoint(0, 0)), label->size()));
        const QColor text = label->palette().color(label->foregroundRole());
        EXPECT_GE(Contrast(text, background), 4.5) << text.name().toStdString() << " on "
                                                    << background.name().toStdString();
        EXPECT_GT(text.red(), text.green() + 64) << "red: " << text.name().toStdString();
        EXPECT_GT(text.red(), text.blue() + 64) << "red: " << text.name().toStdString();
        EXPECT_TRUE(label->font().bold());
    }
}

// The help button's "?" lies whole inside its ring, in the middle: the
// pixels the text adds lie inside the ring's inner edge, and their box's
// centre is the centre of the inside within a pixel.
TEST_F(MainWindowFit, TheHelpMarkSitsInTheMiddleOfItsRing)
{
    auto* help = Child<QPushButton>(*window, "helpButton");
    QWidget* bar = Child<QWidget>(*window, "headWidget");
    const QRect area(help->mapTo(bar, QPoint(0, 0)), help->size());
    const QImage marked = bar->grab().toImage().copy(area);
    const QString mark = help->text();
    ASSERT_FALSE(mark.isEmpty());
    help->setText(QString());
    QApplication::processEvents();
    const QImage ring = bar->grab().toImage().copy(area);
    help->setText(mark);

    // The inside of the ring: what the middle's colour reaches.
    const QPoint middle(ring.width() / 2, ring.height() / 2);
    const QColor seed = ring.pixelColor(middle);
    std::vector<bool> inside(static_cast<std::size_t>(ring.width() * ring.height()), false);
    std::queue<QPoint> open;
    open.push(middle);
    inside[static_cast<std::size_t>(middle.y() * ring.width() + middle.x())] = true;
    QRect insideBox(middle, middle);
    bool leaks = false;
    while (!open.empty()) {
        const QPoint p = open.front();
        open.pop();
        for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            const QPoint q = p + step;
            if (!ring.rect().contains(q)) {
                leaks = true;
                continue;
            }
            const std::size_t at = static_cast<std::size_t>(q.y() * ring.width() + q.x());
            if (inside[at] || StandsOut(ring.pixelColor(q), seed))
                continue;
            inside[at] = true;
            insideBox |= QRect(q, q);
            open.push(q);
        }
    }
    ASSERT_FALSE(leaks) << "the ring is closed";

    QRect glyph;
    std::string outside;
    for (int y = 0; y < marked.height(); ++y) {
        for (int x = 0; x < marked.width(); ++x) {
            if (marked.pixel(x, y) == ring.pixel(x, y))
                continue;
            glyph |= QRect(x, y, 1, 1);
            if (!inside[static_cast<std::size_t>(y * ring.width() + x)])
                outside += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
        }
    }
    ASSERT_FALSE(glyph.isEmpty()) << "the mark shows";
    EXPECT_EQ(outside, "") << "the mark reaches the ring";
    const QPointF glyphCentre = QRectF(glyph).center();
    const QPointF insideCentre = QRectF(insideBox).center();
    EXPECT_LE(std::abs(glyphCentre.x() - insideCentre.x()), 1.0)
        << glyphCentre.x() << " in " << insideBox.left() << ".." << insideBox.right();
    EXPECT_LE(std::abs(glyphCentre.y() - insideCentre.y()), 1.0)
        << glyphCentre.y() << " in " << insideBox.top() << ".." << insideBox.bottom();
}
