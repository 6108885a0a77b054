/*
 * Shows each head's current and target temperatures, heater switch and water-cooling pump, and
 * writes the operator's choices to the boards on Save. Topics set the board count and load the
 * configuration; a connection, a show, the timer or the Read button then runs readAllBoards, which
 * fills the Temperature objects, builds both tables the first time and refreshes the widgets from
 * those objects. Save goes the other way: saveBoard stages the widgets' values in a board's object
 * and writes them out. m_loadTargets decides whether a read may replace the targets and switches
 * on screen, and m_rows and m_waterCoolRows tie table rows to pairs of board and head.
 */
#include "GeneralTemperWidget.h"

#include "ui_GeneralTemperWidget.h"

#include "panelcommon/PanelShell.h"

#include "wirecodec/Temperature.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSignalBlocker>
#include <QStringList>
#include <QTableWidgetItem>

namespace {

// The current value a board reports for a channel whose heater resistance
// is faulty.
constexpr short kResistanceFault = 32767;

// Ctrl+U unlocks editors that are locked against accidental edits, in this
// panel as in the console's own dialogs.
constexpr int kEditUnlockKey = Qt::Key_U;

// Both indexes count from 0 and are shown from 1: board 0, nozzle 1 reads "喷头1-2".
QString headTitle(int board, int nozzle)
{
    return QCoreApplication::translate("GeneralTemperWidget", "喷头%1-%2").arg(GeneralTemperWidget::boardName(board),
                                                                             QString::number(nozzle + 1));
}

} // namespace

GeneralTemperWidget::GeneralTemperWidget(QWidget* parent) : QWidget(parent), ui(new Ui::GeneralTemperWidget)
{
    ui->setupUi(this);
    ui->tempTableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    ui->stopAutoReadButton->hide();
    ui->line->hide();

    connect(ui->readButton, &QPushButton::clicked, this, &GeneralTemperWidget::onReadButtonClicked);
    connect(ui->saveButton, &QPushButton::clicked, this, &GeneralTemperWidget::onSaveButtonClicked);
    connect(&m_timer, &QTimer::timeout, this, &GeneralTemperWidget::onTimeout);
    m_subscriber.subScribe(QStringLiteral("boardCount"), [this](const QTuple& m) { onBoardCountTopic(m); });
    m_subscriber.subScribe(QStringLiteral("headType"), [this](const QTuple& m) { onHeadTypeTopic(m); });
    m_subscriber.subScribe(QStringLiteral("connected"), [this](const QTuple& m) { onConnectedTopic(m); });

    // Both buttons stay disabled until loadConfig finds an entry for the head type. The pump table
    // waits for Ctrl+U, and hideEvent locks it again.
    ui->readButton->setEnabled(false);
    ui->saveButton->setEnabled(false);
    ui->waterCoolTableWidget->setEnabled(false);
    ui->waterCoolTableWidget->setFocus();
}

GeneralTemperWidget::~GeneralTemperWidget()
{
    m_timer.stop();
    ui->tempTableWidget->clear();
    qDeleteAll(m_targetEditors);
    m_targetEditors.clear();
    qDeleteAll(m_switchEditors);
    m_switchEditors.clear();
    // This frees only the structure of pointers; the widgets themselves are children of the panel
    // and go with the QWidget base. Nothing after this line may use `ui`.
    delete ui;
    qDeleteAll(m_temperatures);
    m_temperatures.clear();
    qDeleteAll(m_channels);
    m_channels.clear();
}

// The number the operator sees, one above the index: board 0 is "1". The log lines print the bare
// index, so board 0 in the log is board 1 in a box.
QString GeneralTemperWidget::boardName(int board)
{
    return QString::number(board + 1);
}

QString GeneralTemperWidget::joinBoards(const QStringList& names)
{
    return names.join(QStringLiteral(", "));
}

// Checks against the objects held, not m_boardCount. After the count drops from 3 to 2,
// boardObject(2) still answers with the old object; a negative index or one past the list gives
// null, which callers must test.
wirecodec::Temperature* GeneralTemperWidget::boardObject(int board) const
{
    return board >= 0 && board < m_temperatures.size() ? m_temperatures.at(board) : nullptr;
}

// ---- topics -------------------------------------------------------------------

void GeneralTemperWidget::onBoardCountTopic(const QTuple& message)
{
    // An empty message leaves this 1 in place and so counts as one board.
    int count = 1;
    panelcommon::takeTopicInt(message, count);
    // Once the loop below has run there are at least m_boardCount objects. The loops that call
    // m_temperatures.at(b) for b below m_boardCount rely on this and do not check again.
    m_boardCount = count;
    // Objects only grow: a board that goes keeps what it read.
    while (m_temperatures.size() < m_boardCount)
        m_temperatures.append(new wirecodec::Temperature);
}

void GeneralTemperWidget::onHeadTypeTopic(const QTuple& message)
{
    int headType = 0;
    if (!panelcommon::takeTopicInt(message, headType))
        return;
    // A value that does not convert arrives here as 0 and is looked up as head type 0; only an
    // empty message is dropped.
    loadConfig(headType);
}

void GeneralTemperWidget::onConnectedTopic(const QTuple&)
{
    if (!m_configApplied)
        return;
    // The order matters: checkResistance judges the values this read brings in, and a failed read
    // clears the auto box, so applyAutoRead, coming last, leaves the timer stopped.
    readAllBoards();
    checkResistance();
    applyAutoRead();
    // The pumps the boards hold show as check marks only here and when the
    // table is built: later reads leave the operator's choice alone.
    for (int row = 0; row < m_waterCoolRows.size(); ++row) {
        const int board = m_waterCoolRows.at(row).first;
        const int nozzle = m_waterCoolRows.at(row).second;
        wirecodec::Temperature* t = boardObject(board);
        unsigned pump = 0;
        if (t == nullptr || !t->indexOfWaterCoolValue(nozzle, pump) || pump < 1)
            continue;
        // Pumps count from 1 and columns from 0, so pump 3 is column 2; a pump without a cell is
        // passed over. Setting the check fires itemChanged, and onWaterCoolItemChanged then clears
        // any other check in the row.
        if (QTableWidgetItem* item = ui->waterCoolTableWidget->item(row, int(pump) - 1))
            item->setCheckState(Qt::Checked);
    }
}

// ---- reading ------------------------------------------------------------------

void GeneralTemperWidget::readAllBoards()
{
    // One pass over the boards, then one refresh of the widgets. The tables cannot be built
    // earlier, since their rows come from the head counts held in the board objects.
    if (m_temperatures.isEmpty())
        return;
    bool enabled = false;
    bool targetsRead = false;
    bool switchesRead = false;
    for (int b = 0; b < m_boardCount; ++b) {
        wirecodec::Temperature* t = m_temperatures.at(b);
        // One board that fails ends the whole pass before any widget is refreshed. Automatic
        // reading is switched off so that the timer does not repeat the failure, and a pending
        // m_loadTargets stays set, so the next full read still loads the targets.
        if (!t->readTemperature(unsigned(b))) {
            qWarning() << "读取温度失败,板卡:" << b;
            ui->autoBox->setChecked(false);
            m_timer.stop();
            return;
        }
        enabled = t->readTemperatureEanble(unsigned(b));
        targetsRead = t->readDestTemperature(unsigned(b));
        switchesRead = t->readTemperSwitchValue(unsigned(b));
        t->readWaterCoolCount(unsigned(b));
        t->readWaterCoolValue(unsigned(b));
    }
    if (!m_tablesBuilt) {
        buildTemperatureTable();
        buildWaterCoolTable();
        m_tablesBuilt = true;
    }
    // Values come before the editor states. refreshValues disables the whole cell of a faulty
    // head, and Qt does not enable a child inside a disabled parent, so the next call cannot
    // unlock that row.
    refreshValues();
    setEditorsEnabled(enabled);
    setTargetsVisible(targetsRead);
    for (SwitchEditor* s : qAsConst(m_switchEditors)) {
        s->label->setVisible(switchesRead);
        s->comboBox->setVisible(switchesRead);
    }
}

void GeneralTemperWidget::buildTemperatureTable()
{
    QTableWidget* table = ui->tempTableWidget;
    table->clearContents();
    int rows = 0;
    // Rows run board after board: with 2 heads on board 0 and 4 on board 1 there are 6 rows, and
    // board 1 starts at row 2.
    for (int b = 0; b < m_boardCount; ++b)
        rows += m_temperatures.at(b)->nozzleCount();
    table->setRowCount(rows);

    QStringList headers;
    int row = 0;
    for (int b = 0; b < m_boardCount; ++b) {
        wirecodec::Temperature* t = m_temperatures.at(b);
        const int nozzles = t->nozzleCount();
        const int channels = t->channelCount();
        // Column k stands for the board's channel k and for the k-th configured channel alike, so
        // the two counts must agree. At a mismatch the operator is told and no further rows are
        // filled.
        if (channels != m_channelCount) {
            qWarning() << "板卡:" << b << " 设备通道:" << channels << " 配置通道数:" << m_channelCount;
            panelcommon::showBox(this, QMessageBox::Warning, tr("警告"), tr("温度通道数和配置不一置"));
            return;
        }
        for (int h = 0; h < nozzles; ++h, ++row) {
            headers << headTitle(b, h);
            // Appended in step with `row`, so an entry's index is its table row; refreshValues
            // finds a head's row by searching this list.
            m_rows.append(qMakePair(b, h));
            QHBoxLayout* lastLayout = nullptr;
            for (int k = 0; k < m_channelCount && k < m_channels.size(); ++k) {
                const ChannelConfig* channel = m_channels.at(k);
                auto* cell = new QWidget;
                auto* layout = new QHBoxLayout(cell);
                layout->setMargin(1);
                layout->addStretch();
                layout->addWidget(new QLabel(tr("当前值:"), cell));
                auto* current = new QLabel(cell);
                layout->addWidget(current);
                auto* targetLabel = new QLabel(tr("目标值:"), cell);
                layout->addWidget(targetLabel);
                auto* spin = new QDoubleSpinBox(cell);
                // Decimals first, then range, then value: Qt rounds range and value to the
                // decimals in force, and setValue clamps to the range. A value set before its
                // range would be cut to the default 0 to 99.99.
                spin->setDecimals(channel->decimals);
                spin->setSingleStep(0.1);
                spin->setRange(channel->min, channel->max);
                spin->setSuffix(QStringLiteral("°C"));
                spin->setAlignment(Qt::AlignCenter);
                spin->setEnabled(channel->edit);
                // onSpixBoxValueChanged serves all spin boxes and learns from these properties
                // which board, head and channel one belongs to. The names must match there.
                spin->setProperty("boardIndex", b);
                spin->setProperty("nozzleIndex", h);
                spin->setProperty("channelIndex", k);
                short target = 0;
                // Board units divided by the magnification give the display value: 366 at
                // magnification 10 shows as 36.6. A target the object does not hold starts at 0,
                // clamped to the channel's range.
                spin->setValue(t->indexOfDest(h, k, target) ? target / m_magnification : 0.0);
                layout->addWidget(spin);
                // The table takes ownership of the cell, and the cell owns the labels and the spin
                // box inside it. The editor record below only points at them.
                table->setCellWidget(row, k, cell);

                auto* editor = new TargetEditor;
                editor->board = b;
                editor->nozzle = h;
                editor->channel = k;
                editor->spinBox = spin;
                editor->decimals = channel->decimals;
                editor->currentLabel = current;
                editor->targetLabel = targetLabel;
                m_targetEditors.append(editor);
                // Connected after the first setValue, so filling the cell does not count as an
                // edit.
                if (channel->edit)
                    connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                            &GeneralTemperWidget::onSpixBoxValueChanged);
                lastLayout = layout;
            }
            // The head's switch sits at the end of its last channel's cell.
            if (lastLayout == nullptr)
                continue;
            QWidget* cell = lastLayout->parentWidget();
            auto* label = new QLabel(tr("温控:"), cell);
            auto* combo = new QComboBox(cell);
            combo->setMinimumWidth(80);
            // The item order carries meaning: index 0 is off and 1 is on, and refreshValues and
            // saveBoard use the index itself as the board's switch value.
            combo->addItem(tr("关"));
            combo->addItem(tr("开"));
            lastLayout->addWidget(label);
            lastLayout->addWidget(combo);
            lastLayout->addStretch();
            auto* editor = new SwitchEditor;
            editor->board = b;
            editor->nozzle = h;
            editor->label = label;
            editor->comboBox = combo;
            m_switchEditors.append(editor);
        }
    }
    table->setVerticalHeaderLabels(headers);
    // Targets stay hidden and the editors locked until readAllBoards applies what the boards
    // answered.
    setTargetsVisible(false);
    setEditorsEnabled(false);
}

void GeneralTemperWidget::buildWaterCoolTable()
{
    QTableWidget* table = ui->waterCoolTableWidget;
    table->clearContents();
    int rows = 0;
    for (int b = 0; b < m_boardCount; ++b) {
        const int nozzles = m_temperatures.at(b)->nozzleCount();
        // The index of a pair is its row in the pump table. onConnectedTopic and saveBoard go from
        // row to board and head through this list, so it must keep the order of the rows.
        for (int h = 0; h < nozzles; ++h)
            m_waterCoolRows.append(qMakePair(b, h));
        rows += nozzles;
    }
    table->setRowCount(rows);

    // Board 0 sets the number of columns for the whole table. With a count below 1 or above 100
    // the rows exist but get no pump cells, and no signal is connected.
    const int pumps = m_temperatures.isEmpty() ? 0 : m_temperatures.at(0)->waterCoolCount();
    if (pumps < 1 || pumps > 100)
        return;
    table->setColumnCount(pumps);
    QStringList pumpHeaders;
    for (int k = 0; k < pumps; ++k)
        pumpHeaders << tr("水泵%1").arg(k + 1);
    table->setHorizontalHeaderLabels(pumpHeaders);

    QStringList rowHeaders;
    for (int row = 0; row < m_waterCoolRows.size(); ++row) {
        const int b = m_waterCoolRows.at(row).first;
        const int h = m_waterCoolRows.at(row).second;
        wirecodec::Temperature* t = m_temperatures.at(b);
        rowHeaders << headTitle(b, h);
        unsigned value = 0;
        // Neither -1, when no value is held, nor 0, meaning no pump, equals any k + 1, so both
        // leave the row unchecked.
        const int pump = t->indexOfWaterCoolValue(h, value) ? int(value) : -1;
        // A board with fewer pumps than board 0 gets cells for its own pumps only: with 4 columns
        // and 2 pumps, columns 2 and 3 stay empty. Code that walks a row must therefore expect
        // null items.
        const int columns = qMin(t->waterCoolCount(), pumps);
        for (int k = 0; k < columns; ++k) {
            auto* item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setCheckState(pump == k + 1 ? Qt::Checked : Qt::Unchecked);
            table->setItem(row, k, item);
        }
    }
    table->setVerticalHeaderLabels(rowHeaders);
    // Connected last, so that filling the cells does not run the slot, and only once, because
    // readAllBoards builds the tables a single time.
    connect(table, &QTableWidget::itemChanged, this, &GeneralTemperWidget::onWaterCoolItemChanged);
}

void GeneralTemperWidget::onWaterCoolItemChanged(QTableWidgetItem* item)
{
    // A head has at most one pump; no check means none.
    if (item == nullptr || item->checkState() != Qt::Checked)
        return;
    QTableWidget* table = ui->waterCoolTableWidget;
    // Clearing a check fires itemChanged and enters this slot again, but that call returns at once
    // because its item is unchecked. With pump 1 checked, a check on pump 3 clears column 0 and
    // leaves column 2.
    for (int k = 0; k < table->columnCount(); ++k) {
        QTableWidgetItem* other = table->item(item->row(), k);
        if (other != nullptr && other != item && other->checkState() == Qt::Checked)
            other->setCheckState(Qt::Unchecked);
    }
}

void GeneralTemperWidget::refreshValues()
{
    // A head with a faulty heater on any channel has its whole row locked,
    // whichever of its channels comes last.
    QVector<bool> faulty(m_rows.size(), false);
    // Marks the rows for which at least one current value was found; the others keep the lock
    // state they had.
    QVector<bool> known(m_rows.size(), false);
    for (const TargetEditor* e : qAsConst(m_targetEditors)) {
        wirecodec::Temperature* t = boardObject(e->board);
        short value = 0;
        if (t == nullptr || !t->indexOf(e->nozzle, e->channel, value))
            continue;
        e->currentLabel->setText(QString::number(value / m_magnification, 'f', e->decimals));
        const int row = m_rows.indexOf(qMakePair(e->board, e->nozzle));
        if (row >= 0) {
            known[row] = true;
            faulty[row] = faulty[row] || value == kResistanceFault;
        }
        short target = 0;
        if (m_loadTargets && t->indexOfDest(e->nozzle, e->channel, target)) {
            // Without the blocker, loading a target would run onSpixBoxValueChanged as if the
            // operator had typed it, and pass the target to the board object through setValue.
            const QSignalBlocker quiet(e->spinBox);
            e->spinBox->setValue(target / m_magnification);
        }
    }
    QTableWidget* table = ui->tempTableWidget;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (!known[row])
            continue;
        // Disabling the cell locks everything in it at once: labels, spin box and, in the last
        // column, the switch.
        for (int k = 0; k < table->columnCount(); ++k)
            if (QWidget* cell = table->cellWidget(row, k))
                cell->setEnabled(!faulty[row]);
    }
    // Switches follow the same rule as targets: a timer read leaves a choice not yet saved as it
    // is.
    if (m_loadTargets) {
        for (SwitchEditor* s : qAsConst(m_switchEditors)) {
            wirecodec::Temperature* t = boardObject(s->board);
            unsigned value = 0;
            if (t != nullptr && t->indexOfSwitchVal(s->nozzle, value))
                s->comboBox->setCurrentIndex(int(value));
        }
    }
    // Used up by this refresh. Whoever wants the boards' targets on screen sets it again just
    // before reading, as the Read button and showEvent do.
    m_loadTargets = false;
}

// Reads nothing from the boards: it judges the values left in the objects by the last read, so it
// belongs after readAllBoards. All faulty heads go into a single box.
void GeneralTemperWidget::checkResistance()
{
    if (m_boardCount <= 0 || m_temperatures.isEmpty() || !m_temperatures.at(0)->GetTemperatureEanble())
        return;
    QStringList heads;
    for (const TargetEditor* e : qAsConst(m_targetEditors)) {
        wirecodec::Temperature* t = boardObject(e->board);
        short value = 0;
        if (t != nullptr && t->indexOf(e->nozzle, e->channel, value) && value == kResistanceFault)
            heads << QString::number(e->nozzle + 1);
    }
    if (!heads.isEmpty())
        panelcommon::showBox(this, QMessageBox::Warning, tr("警告"),
                             tr("喷头%1电阻异常").arg(heads.join(QStringLiteral(","))));
}

// Brings the timer in line with the check box. A timer already running is left alone, so repeated
// calls do not put off its next tick. The interval box holds milliseconds, as QTimer takes them.
void GeneralTemperWidget::applyAutoRead()
{
    if (ui->autoBox->isChecked() && !m_timer.isActive())
        m_timer.start(ui->intervalTimeBox->value());
    else if (!ui->autoBox->isChecked() && m_timer.isActive())
        m_timer.stop();
}

void GeneralTemperWidget::setEditorsEnabled(bool on)
{
    for (TargetEditor* e : qAsConst(m_targetEditors)) {
        e->spinBox->setEnabled(on);
        e->targetLabel->setEnabled(on);
    }
    for (SwitchEditor* s : qAsConst(m_switchEditors)) {
        s->label->setEnabled(on);
        s->comboBox->setEnabled(on);
    }
}

void GeneralTemperWidget::setTargetsVisible(bool on)
{
    for (TargetEditor* e : qAsConst(m_targetEditors)) {
        e->spinBox->setVisible(on);
        e->targetLabel->setVisible(on);
    }
}

// ---- slots --------------------------------------------------------------------

void GeneralTemperWidget::onReadButtonClicked()
{
    if (!m_configApplied)
        return;
    // Set before the read because refreshValues tests it. Reading by hand therefore replaces
    // unsaved targets and switches with what the boards hold.
    m_loadTargets = true;
    readAllBoards();
}

void GeneralTemperWidget::onSaveButtonClicked()
{
    applyAutoRead();
    // What failed, in the order it failed; told once every write is done, so
    // that no box holds the boards' loop open.
    QStringList failures;
    // A file that cannot be written does not hold back the boards; each failure is collected on
    // its own.
    if (!saveConfig())
        failures << tr("保存温度配置文件失败：%1").arg(configFilePath());
    // Without a board nothing goes out: said so, for silence would read as
    // targets saved.
    if (m_boardCount <= 0)
        failures << tr("没有板卡，温度未保存");
    // Every board is tried, whichever refused before it; the boxes name the
    // boards that were not written, as the rows name them.
    QStringList temperaturesNotWritten;
    QStringList pumpsNotWritten;
    for (int b = 0; b < m_boardCount; ++b)
        saveBoard(b, temperaturesNotWritten, pumpsNotWritten);
    if (!temperaturesNotWritten.isEmpty())
        failures << tr("保存温度失败，板卡编号：%1").arg(joinBoards(temperaturesNotWritten));
    if (!pumpsNotWritten.isEmpty())
        failures << tr("保存水冷失败，板卡编号：%1").arg(joinBoards(pumpsNotWritten));
    // Each box runs its own event loop, in which the panel may be destroyed. The guard then turns
    // null, and the loop stops before it touches `this` again.
    const QPointer<GeneralTemperWidget> self(this);
    for (const QString& text : qAsConst(failures)) {
        if (self.isNull())
            return;
        panelcommon::showBox(this, QMessageBox::Warning, tr("警告"), text);
    }
    // The success box stands for every write: the file and each board's
    // targets, switches and pumps.
    if (failures.isEmpty())
        panelcommon::showBox(this, QMessageBox::Information, tr("提示"), tr("保存温度成功"));
}

// Stages the widgets' values in the board's object, then writes targets, switches and pumps in
// that order. `b` must be an index below m_temperatures.size(). Names are added to the two lists
// for the caller, and no box opens here.
void GeneralTemperWidget::saveBoard(int b, QStringList& temperaturesNotWritten, QStringList& pumpsNotWritten)
{
    wirecodec::Temperature* t = m_temperatures.at(b);
    const QString name = boardName(b);
    for (const TargetEditor* e : qAsConst(m_targetEditors)) {
        if (e->board != b)
            continue;
        // The conversion truncates, so a product that falls a hair short of a whole number would
        // lose a unit. At magnification 10 the added 0.05 is half a unit: 36.6 becomes 366.5 and
        // is stored as 366, even if the multiplication comes out slightly low.
        const short value = short(panelcommon::truncateToInt((e->spinBox->value() + 0.05) * m_magnification));
        t->setDestValue(e->nozzle, e->channel, value);
    }
    for (const SwitchEditor* s : qAsConst(m_switchEditors)) {
        if (s->board == b)
            t->setSwitchValue(s->nozzle, unsigned(s->comboBox->currentIndex()));
    }
    // A board that did not take its targets is sent nothing more.
    if (!t->writeTemperature(unsigned(b))) {
        qWarning() << "保存板卡温度失败, 板卡编号：" << b;
        temperaturesNotWritten << name;
        return;
    }
    // Unlike refused targets, refused switches do not end the save: the pumps are still sent. The
    // name cannot be listed twice, since a refusal of the targets has already returned.
    if (!t->writeTemperatureSwitchValue(unsigned(b))) {
        qWarning() << "保存板卡温度失败, 板卡编号：" << b;
        temperaturesNotWritten << name;
    }
    QTableWidget* pumps = ui->waterCoolTableWidget;
    for (int row = 0; row < m_waterCoolRows.size(); ++row) {
        if (m_waterCoolRows.at(row).first != b)
            continue;
        const int h = m_waterCoolRows.at(row).second;
        // Starts from 0, no pump, so that a row without a check clears the head's former choice. A
        // check in column 2 stores pump 3, and the search stops at the first check found.
        t->setWaterCoolValue(h, 0);
        for (int k = 0; k < pumps->columnCount(); ++k) {
            const QTableWidgetItem* item = pumps->item(row, k);
            if (item != nullptr && item->checkState() == Qt::Checked) {
                t->setWaterCoolValue(h, unsigned(k + 1));
                break;
            }
        }
    }
    if (!t->writeWaterCoolValue(unsigned(b))) {
        qWarning() << "保存板卡水冷失败, 板卡编号：" << b;
        pumpsNotWritten << name;
    }
}

void GeneralTemperWidget::onSpixBoxValueChanged(double value)
{
    // sender() is valid only while a signal is being delivered; called directly, the slot finds no
    // spin box and returns.
    auto* spin = qobject_cast<QDoubleSpinBox*>(sender());
    if (spin == nullptr)
        return;
    const int board = spin->property("boardIndex").toInt();
    const int nozzle = spin->property("nozzleIndex").toInt();
    const int channel = spin->property("channelIndex").toInt();
    // Kept nowhere: targets reach the boards through Save only.
    if (wirecodec::Temperature* t = boardObject(board))
        t->setValue(nozzle, channel, unsigned(panelcommon::truncateToInt(value * m_magnification)));
}

void GeneralTemperWidget::onStopAutoReadButtonclicked()
{
    m_timer.stop();
    ui->autoBox->setChecked(false);
}

void GeneralTemperWidget::onTimeout()
{
    // Targets and switches are not reloaded: edits in progress stay.
    readAllBoards();
}

// ---- events -------------------------------------------------------------------

void GeneralTemperWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each show starts from what the boards hold: edits left unsaved when the panel was hidden are
    // replaced, provided the read succeeds.
    if (m_configApplied) {
        m_loadTargets = true;
        readAllBoards();
    }
    // Both calls come after the read: the first needs its values, the second the state of the auto
    // box, which a failed read clears.
    checkResistance();
    applyAutoRead();
    ui->waterCoolTableWidget->setFocus();
}

void GeneralTemperWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A hidden panel does not poll the boards. The auto box keeps its check, so applyAutoRead in
    // the next showEvent starts the timer again.
    if (m_timer.isActive())
        m_timer.stop();
    ui->waterCoolTableWidget->setEnabled(false);
}

void GeneralTemperWidget::keyPressEvent(QKeyEvent* event)
{
    // The modifiers must be Ctrl alone; Ctrl+Shift+U goes on to the base class. Returning without
    // calling the base leaves the event accepted, so it does not travel on to the parent widget.
    if (event->key() == kEditUnlockKey && event->modifiers() == Qt::ControlModifier) {
        qDebug() << "Ctrl+U: water-cooling pumps unlocked";
        ui->waterCoolTableWidget->setEnabled(true);
        return;
    }
    QWidget::keyPressEvent(event);
}
