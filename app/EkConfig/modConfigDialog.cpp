#include "modConfigDialog.h"
#include "ui_modConfigDialog.h"

#include "ButtonReturnKeys.h"
#include "EkConfigRows.h"
#include "EkItemDelegate.h"
#include "EkJobGate.h"
#include "EkParamAccess.h"
#include "EkParamBox.h"
#include "EkParamSender.h"
#include "EkPrintMod.h"
#include "UvLampDialog.h"

#include "panelhost/PanelHostLoader.h"
#include "ResultBox.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QMessageBox>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

// The edit-unlock shortcut, the same in every dialog that locks editors:
// Control with this letter and no other modifier.
const int kUnlockKey = Qt::Key_U;

const char* const kMachineType = "tmp.machine.type";

// How often the shown dialog looks whether a job has started or ended.
constexpr int kJobWatchMs = 300;

// Machine types with an entry of their own in the visibility rules.
enum MachineType { kMachineDefault = 0, kMachineType2 = 2, kMachineType3 = 3, kMachineType4 = 4 };

void SetVisible(std::initializer_list<QWidget*> widgets, bool visible)
{
    for (QWidget* widget : widgets)
        widget->setVisible(visible);
}

} // namespace

modConfigDialog::modConfigDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_modConfigDialog)
    , m_pluginLoader(new PanelHostLoader(nullptr))
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    // The print threads read the head type from this temporary parameter;
    // until a board reports one, the print mode's own stands in. A print mode
    // without one (the reader's -1) leaves it unknown.
    EkPrintMod* printMod = EkPrintMod::GetInstance();
    printMod->Load(false);
    if (GetTempParamInt("tmp.board.head.type") == 0) {
        const int headType = printMod->GetHeadType();
        if (headType >= 0)
            SetTempParamValue("tmp.board.head.type", headType);
    }

    // The pages scroll inside the window when a small screen cannot hold
    // them all (KeepOnScreen).
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("advanceScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    ui->gridLayout_13->removeWidget(ui->advanceTableWidget);
    scroll->setWidget(ui->advanceTableWidget);
    ui->gridLayout_13->addWidget(scroll, 0, 0);

    QTabWidget* tabs = ui->advanceTableWidget;
    tabs->setTabEnabled(tabs->indexOf(ui->tab_5), false);
    tabs->setTabEnabled(tabs->indexOf(ui->tab_7), false);

    m_uvLampPage = new UvLampDialog(this);
    ui->horizontalLayout_3->addWidget(m_uvLampPage);

    // The table views edit their cells with number line editors; the models
    // come with every show.
    ui->boardHeadstableView->setItemDelegate(new IntItemDelegate(ui->boardHeadstableView));
    ui->boardHeadOrderTableView->setItemDelegate(new IntItemDelegate(ui->boardHeadOrderTableView));
    ui->formatSettingtableView->setItemDelegate(new IntItemDelegate(ui->formatSettingtableView));
    ui->inkGroupYOffsetTableView->setItemDelegate(new DoubleItemDelegate(ui->inkGroupYOffsetTableView));

    SetupPlugins();
    BindParams();
    RefreshUndoButtons();

    m_jobWatch = new QTimer(this);
    m_jobWatch->setInterval(kJobWatchMs);
    connect(m_jobWatch, &QTimer::timeout, this, &modConfigDialog::FollowJobState);

    // A dialog's push button that had the focus takes Return: after 回仓 on
    // the UV lamp page a Return would home the carriage again. No button of
    // this window, its pages or its plug-in pages does.
    KeepReturnOffButtons();
}

modConfigDialog::~modConfigDialog()
{
    RemovePluginPages();
    // Dropping the boxes ends their registration with the parameter manager,
    // so no change handler can reach the form while it goes.
    m_advBox.reset();
    m_alignBox.reset();
    m_paraBox.reset();
    m_alignPending.clear();
    m_advPending.clear();
    m_paraPending.clear();
    delete ui;
    ui = nullptr;
    delete m_pluginLoader;
}

void modConfigDialog::BindParams()
{
    // A uid the definitions lack leaves its control unbound; the rest are
    // bound all the same.
    m_advBox = CreateParamBox();
    m_advBox->BindTable("adv.ink.orders", ui->headColorInkGroupOrderTableView, 2);
    m_advBox->AddHandler(this, &modConfigDialog::OnAdvChanged);

    m_alignBox = CreateParamBox();
    m_alignBox->BindTable("align.head.xOffset", ui->headXOffsetTableView, 1);
    m_alignBox->AddHandler(this, &modConfigDialog::OnAlignChanged);

    EkParamBox& box = *(m_paraBox = CreateParamBox());
    box.BindComboBox("print.config", ui->printConfigcomboBox);
    box.BindDoubleSpinBox("print.strip.lspace", ui->stripLSpacingMMDoubleSpinBox);
    box.BindDoubleSpinBox("print.strip.lwidth", ui->stripLWidthMMDoubleSpinBox);
    box.BindDoubleSpinBox("print.strip.rspace", ui->stripRSpacingMMDoubleSpinBox);
    box.BindDoubleSpinBox("print.strip.rwidth", ui->stripRWidthMMdoubleSpinBox);
    box.BindComboBox("print.inkPercent.white", ui->cbColorWhitePercent);
    box.BindComboBox("print.start.reset", ui->printStartResetCombox);
    box.BindComboBox("white.color.order", ui->whiteColorCombox);
    box.BindComboBox("print.inkPercent.gloss.oil", ui->glossOilCombox);
    box.BindDoubleSpinBox("gloss.oil.pass.count", ui->glossOilValueCombox);
    box.BindComboBox("print.inkPercent.gloss2.oil", ui->glossOilCombox_2);
    box.BindDoubleSpinBox("gloss2.oil.pass.count", ui->glossOilValueCombox_2);
    box.BindDoubleSpinBox("print.white.ink.count", ui->whiteInkDegreeCombox);
    box.BindComboBox("print.jump.empty", ui->jumpEmptyCombox);
    box.BindComboBox("print.jump.empty.x", ui->jumpEmptyXCombox);
    box.BindComboBox("head.overlap.soft", ui->headOverlapSoftCombox);
    box.BindComboBox("head.overlap.mode", ui->headOverlapModeCombox);
    box.BindDoubleSpinBox("color.strip.percent", ui->colorStripPercentSpinBox);
    box.BindComboBox("print.resolution", ui->resolutionCombox);
    box.BindComboBox("adv.cylinder", ui->roundBottleModeCombox);
    box.BindComboBox("round.bottle.split", ui->roundBottleSplitCombox);
    box.BindDoubleSpinBox("format.uv.minYStep", ui->emptyPrintDistSpinBox);
    box.BindCheckBox("select.head.h1", ui->selectHeadCheckBox_1);
    box.BindCheckBox("select.head.h2", ui->selectHeadCheckBox_2);
    box.BindCheckBox("select.head.h3", ui->selectHeadCheckBox_3);
    box.BindCheckBox("select.head.h4", ui->selectHeadCheckBox_4);
    box.BindComboBox("nozzle.type.h1", ui->nozzleTypeCombox_0);
    box.BindComboBox("nozzle.type.h2", ui->nozzleTypeCombox_1);
    box.BindComboBox("nozzle.type.h3", ui->nozzleTypeCombox_2);
    box.BindComboBox("nozzle.type.h4", ui->nozzleTypeCombox_3);
    box.BindComboBox("flatbed.mode", ui->cbFlatbedMode);
    box.BindComboBox("one.button.print", ui->cbOneButtonPrint);
    // Edited on the UV lamp page, kept by this dialog's 保存: watched here so
    // that a change of it offers the save (and the undo).
    box.AddParam("format.uv.enable");
    box.AddHandler(this, &modConfigDialog::OnParaChanged);
}

void modConfigDialog::OnAdvChanged(void* receiver, EkParam* sender, EkVariant oldValue)
{
    static_cast<modConfigDialog*>(receiver)->on_EkParamsValueChangedAdv(sender, oldValue);
}

void modConfigDialog::OnAlignChanged(void* receiver, EkParam* sender, EkVariant oldValue)
{
    static_cast<modConfigDialog*>(receiver)->on_EkParamsValueChangedAlign(sender, oldValue);
}

void modConfigDialog::OnParaChanged(void* receiver, EkParam* sender, EkVariant oldValue)
{
    static_cast<modConfigDialog*>(receiver)->on_EkParamsValueChangedParaSettings(sender, oldValue);
}

void modConfigDialog::RefreshConfigWidgets()
{
    const int printConfig = GetParamInt("print.config");
    // The rows a configuration shows are those its print reads; the print
    // reads what a hidden row holds as the value that changes nothing, by
    // the same rule.
    SetVisible({ui->cbColorWhitePercent, ui->lbColorWhitePercent},
               ConfigShowsRow(printConfig, ConfigRow::WhiteAmount));
    SetVisible({ui->whiteColorCombox, ui->whiteInkOrderLabel}, ConfigShowsRow(printConfig, ConfigRow::WhiteOrder));
    SetVisible({ui->whiteInkDegreeCombox, ui->whiteInkDegreeLabel, ui->whiteInkUintLabel},
               ConfigShowsRow(printConfig, ConfigRow::WhitePasses));
    SetVisible({ui->glossInkLabel, ui->glossOilCombox, ui->glossInkCountLabel, ui->glossOilValueCombox,
                ui->glossyInkUintLabel, ui->glossInkLabel_2, ui->glossOilCombox_2, ui->glossInkCountLabel_2,
                ui->glossOilValueCombox_2, ui->glossyInkUintLabel_2},
               ConfigShowsRow(printConfig, ConfigRow::Varnish));
    SetVisible({ui->selectHeadCheckBox_1, ui->selectHeadCheckBox_2, ui->selectHeadCheckBox_3,
                ui->selectHeadCheckBox_4},
               ConfigShowsRow(printConfig, ConfigRow::HeadChoice));

    // One-button printing resets the platform itself, so the reset choice
    // is forced off while it is on.
    const bool oneButton = GetParamInt("one.button.print") != 0;
    ui->printStartResetCombox->setEnabled(!oneButton);
    if (oneButton)
        SetParamValue("print.start.reset", 0);

    // A configuration with more controls wants a wider window.
    KeepOnScreen();
}

void modConfigDialog::KeepOnScreen()
{
    if (!isVisible())
        return;
    // The pages' layouts learn of controls just shown or hidden only when
    // they next run; their sizes are wanted now.
    QTabWidget* tabs = ui->advanceTableWidget;
    auto relayout = [tabs] {
        for (int i = 0; i < tabs->count(); ++i)
            if (QLayout* pageLayout = tabs->widget(i)->layout())
                pageLayout->activate();
    };
    relayout();
    const QScreen* shown = screen();
    if (shown == nullptr)
        return;
    const QRect room = shown->availableGeometry();
    const QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    const QSize most = room.size().shrunkBy(frame);

    // The white and varnish rows make the basic page its widest. Where the
    // page would not fit the screen's width (a language of longer words),
    // their labels break between words, so that the rows, their units
    // included, are seen whole without scrolling; where it fits, they keep
    // one line.
    const QMargins outer = layout()->contentsMargins();
    QLabel* const breakable[] = {ui->glossInkLabel,        ui->glossInkCountLabel,  ui->glossInkLabel_2,
                                 ui->glossInkCountLabel_2, ui->lbColorWhitePercent, ui->whiteInkDegreeLabel};
    auto setBreaking = [&breakable, &relayout](bool on) {
        for (QLabel* label : breakable)
            label->setWordWrap(on);
        relayout();
    };
    setBreaking(false);
    if (tabs->minimumSizeHint().grownBy(outer).width() > most.width())
        setBreaking(true);

    // As large as the pages need to show every control whole, as the window
    // grew before it scrolled, but never beyond the screen: what does not
    // fit scrolls.
    const QSize pages = tabs->minimumSizeHint().grownBy(outer);
    const QSize wanted = size().expandedTo(pages).boundedTo(most);
    setMaximumSize(most);
    if (wanted != size())
        resize(wanted);

    // Then the whole frame, title bar and its buttons, back on the screen.
    QRect outline = frameGeometry();
    outline.setSize(wanted.grownBy(frame));
    QPoint place = outline.topLeft();
    place.setX(std::max(room.left(), std::min(place.x(), room.right() + 1 - outline.width())));
    place.setY(std::max(room.top(), std::min(place.y(), room.bottom() + 1 - outline.height())));
    if (place != outline.topLeft())
        move(place);
}

void modConfigDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    InitAdvancedPages();
    KeepOnScreen();
    FollowJobState();
    m_jobWatch->start();
}

void modConfigDialog::FollowJobState()
{
    const bool locked = isVisible() && EkJobGate::JobActive();
    if (!isVisible())
        m_jobWatch->stop();
    if (!locked) {
        for (const QPointer<QWidget>& page : std::exchange(m_jobLockedPages, {})) {
            if (page)
                page->setEnabled(true);
        }
        return;
    }
    // The plug-in pages talk to the heads, not to the job: they stay usable.
    QTabWidget* tabs = ui->advanceTableWidget;
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget* page = tabs->widget(i);
        bool plugin = false;
        for (const PluginEntry& entry : m_plugins)
            plugin = plugin || entry.widget == page;
        if (plugin || !page->isEnabled())
            continue;
        page->setEnabled(false);
        m_jobLockedPages.append(page);
    }
}

void modConfigDialog::InitAdvancedPages()
{
    ClearPageTables();

    setWindowTitle(tr("高级设置"));
    ui->advanceTableWidget->setCurrentIndex(0);

    EkPrintMod::GetInstance()->Reload();

    for (QTableView* view : {ui->headColorInkGroupOrderTableView, ui->boardHeadstableView,
                             ui->boardHeadOrderTableView, ui->formatSettingtableView, ui->headXOffsetTableView,
                             ui->inkGroupYOffsetTableView})
        view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    FillPageTables();
    ui->headXOffsetTableView->setEnabled(false);
    ui->inkGroupYOffsetTableView->setEnabled(false);

    const int machineType = GetTempParamInt(kMachineType);
    ApplyMachineVisibility(machineType);

    QTabWidget* tabs = ui->advanceTableWidget;
    tabs->setTabEnabled(tabs->indexOf(ui->tabUvLamp), machineType != kMachineType3);

    // A disabled tab takes no room in the tab bar.
    tabs->setStyleSheet(QStringLiteral(
        "QTabBar::tab::disabled {width: 0; height: 0; margin: 0; padding: 0; border: none;} "));
}

void modConfigDialog::ApplyMachineVisibility(int machineType)
{
    // Flat-bed mode: shown on type 3 only.
    SetVisible({ui->cbFlatbedMode, ui->lbFlatbedMode}, machineType == kMachineType3);

    // Round bottles: hidden on type 3; other types have no rule and keep
    // what they show.
    if (machineType == kMachineType3)
        SetVisible({ui->roundBottleModeLabel, ui->roundBottleModeCombox, ui->roundBottleSplitLabel,
                    ui->roundBottleSplitCombox},
                   false);

    // One-button printing: types 2, 3 and 4; type 3 only for print type 0.
    bool oneButton = false;
    switch (machineType) {
    case kMachineType2:
    case kMachineType4:
        oneButton = true;
        break;
    case kMachineType3:
        oneButton = GetTempParamInt("tmp.PrintType") == 0;
        break;
    default:
        break;
    }
    SetVisible({ui->cbOneButtonPrint, ui->lbOneButtonPrint}, oneButton);
}

void modConfigDialog::on_advanceTableWidget_currentChanged(int index)
{
    if (index == 0) {
        RefreshConfigWidgets();
        return;
    }
    QWidget* page = ui->advanceTableWidget->widget(index);
    const int machineType = GetTempParamInt(kMachineType);
    if (page != nullptr && page->objectName() == QLatin1String("tabUvLamp")
        && (machineType == kMachineType2 || machineType == kMachineType3)) {
        if (!EkParamSender::SendCommand("UvLamp.Get.Pos", "UvLamp.Get.Pos.Recv", 0))
            Inform(false, tr("读取参数失败"));
        return;
    }
    // The head-type page's place in the form.
    if (index == 2 && !EkParamSender::SendCommand("Nozzle.Type.Read.Send", "Nozzle.Type.Read.Recv", 0))
        Inform(false, tr("读取失败"));
}

void modConfigDialog::keyPressEvent(QKeyEvent* event)
{
    // Every key stops here: Escape does not close the dialog and Enter
    // presses no default button.
    event->accept();
    if (event->key() != kUnlockKey || event->modifiers() != Qt::ControlModifier)
        return;
    ui->headXOffsetTableView->setEnabled(!ui->headXOffsetTableView->isEnabled());
    ui->inkGroupYOffsetTableView->setEnabled(!ui->inkGroupYOffsetTableView->isEnabled());
    QTabWidget* tabs = ui->advanceTableWidget;
    const int formatPage = tabs->indexOf(ui->tab_7);
    tabs->setTabEnabled(formatPage, !tabs->isTabEnabled(formatPage));
}

void modConfigDialog::closeEvent(QCloseEvent* event)
{
    ui->advanceTableWidget->setCurrentIndex(0);
    QDialog::closeEvent(event);
}

void modConfigDialog::Inform(bool succeeded, const QString& text)
{
    ShowResultBox(this, succeeded, text);
}
