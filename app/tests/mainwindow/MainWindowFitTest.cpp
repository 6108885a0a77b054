// The main window on a small screen under the shipped style sheets: it fits
// 1366 x 768 with every control whole, the area print's fields lie beneath the
// preview, the connected machine's button stays readable, and the box that
// tells of the connect is wide enough for its title.
#include "MainWindowTestEnv.h"

#include "AppStartup.h"
#include "MyLabel.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

#include <cmath>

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

    QString boxTitle;
    int boxWidth = 0;
    int boxTextWidth = 0;
};

} // namespace

TEST_F(MainWindowFit, EveryPageFitsASmallScreenWithEveryControlWhole)
{
    Connect();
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
        const std::vector<std::string> faults = CutOrHidden(*window);
        EXPECT_TRUE(faults.empty()) << Join(faults);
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
