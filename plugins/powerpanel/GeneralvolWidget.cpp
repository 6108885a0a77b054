/*
 * Shows and edits one board's voltages, with m_voltage holding the raw values between the board
 * and the table. Topics drive it: the board count fills the selection box, the head type loads the
 * table's layout and scale, and a connection starts a read. A read fills m_voltage and rebuilds
 * the cells from it; an edit goes back into m_voltage at once, and Save or an imported document
 * writes it to the board. The layout has to be loaded before a read, which is turned down when the
 * board's channel count differs from the configured columns.
 */
#include "GeneralvolWidget.h"

#include "ui_GeneralvolWidget.h"

#include "panelcommon/PanelShell.h"

#include "wirecodec/Voltage.h"

#include <QDebug>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLabel>
#include <QMessageBox>

namespace {

// The "id" values of the "type" entries in vol.json that createCellWidget can draw; another id
// adds nothing to the cell.
enum ValueKind { KindRecommended = 0, KindCurrent = 1, KindTarget = 2 };

QString configPath()
{
    return panelcommon::applicationFolder() + QStringLiteral("/pluginconfig/vol.json");
}

} // namespace

GeneralvolWidget::GeneralvolWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui::GeneralvolWidget), m_voltage(new wirecodec::Voltage)
{
    ui->setupUi(this);
    connect(ui->readButton, &QPushButton::clicked, this, &GeneralvolWidget::onReadButtonClicked);
    connect(ui->saveButton, &QPushButton::clicked, this, &GeneralvolWidget::onSaveButtonClicked);
    m_subscriber.subScribe(QStringLiteral("boardCount"), [this](const QTuple& m) { onBoardCountTopic(m); });
    m_subscriber.subScribe(QStringLiteral("headType"), [this](const QTuple& m) { onHeadTypeTopic(m); });
    m_subscriber.subScribe(QStringLiteral("connected"), [this](const QTuple& m) { onConnectedTopic(m); });
    ui->volWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Both buttons stay off until loadConfig finds an entry for the head type, since without one
    // there are neither columns nor a scale.
    ui->readButton->setEnabled(false);
    ui->saveButton->setEnabled(false);
}

// The table and its cells are children of the panel and go later, in the QWidget destructor; ui
// only holds pointers to them.
GeneralvolWidget::~GeneralvolWidget()
{
    delete m_voltage;
    delete ui;
}

// ---- topics -------------------------------------------------------------------

void GeneralvolWidget::onBoardCountTopic(const QTuple& message)
{
    int count = 1;
    panelcommon::takeTopicInt(message, count);
    // Entries are labelled from 1, but their index is the board index used for reading and
    // writing: a count of 3 gives labels 1 to 3 at indexes 0 to 2. Refilling selects the first
    // board again; a count of 0 leaves the index at -1, which readBoard and the save slot test
    // for.
    ui->boardBox->clear();
    ui->boardBox->setMinimumWidth(100);
    for (int i = 1; i <= count; ++i)
        ui->boardBox->addItem(QString::number(i));
}

void GeneralvolWidget::onHeadTypeTopic(const QTuple& message)
{
    int headType = 0;
    panelcommon::takeTopicInt(message, headType);
    loadConfig(headType);
}

void GeneralvolWidget::onConnectedTopic(const QTuple&)
{
    // A connect that found no board has nothing to read, and says so itself.
    readBoard(false);
}

// ---- configuration ------------------------------------------------------------

void GeneralvolWidget::loadConfig(int headType)
{
    // Read anew at every head type message; the panel never writes it.
    const QString path = configPath();
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        qWarning() << "vol plugin load config error" << path;
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    // This return and the one above come before the lists are cleared, so a file that cannot be
    // opened or parsed leaves the layout of an earlier head type in force.
    if (error.error != QJsonParseError::NoError) {
        qWarning() << path << "errorString: " << error.errorString() << "offset: " << error.offset;
        return;
    }
    // Set before the search: a file that parses counts as found even when it has no entry for this
    // head type.
    m_configFound = true;
    const QJsonArray entries = document.object().value(QStringLiteral("supportNozzleTypes")).toArray();
    m_types.clear();
    m_columnNames.clear();
    m_typeIds.clear();
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        // The first matching entry wins, because the loop body ends in a return. An entry without
        // "nozzleTypeid" counts as type 0.
        if (entry.value(QStringLiteral("nozzleTypeid")).toInt(0) != headType)
            continue;
        qDebug() << "导入电压类型配置类型为" << entry.value(QStringLiteral("nozzleName")).toString();
        // Raw units per volt: at 10, raw 125 is shown as 12.5 V, and an edit to 12.5 V is held as
        // 125. A missing value means 1, raw units taken as volts.
        m_magnification = float(entry.value(QStringLiteral("magnification")).toDouble(1));
        // A missing value makes column 0 the limit channel; a negative one, or one past the last
        // column, turns the comparison in the save slot off.
        m_limitChannel = entry.value(QStringLiteral("limmitchannel")).toInt(0);
        for (const QJsonValue& name : entry.value(QStringLiteral("columnName")).toArray())
            m_columnNames << name.toString();
        m_columnCount = m_columnNames.size();
        ui->volWidget->setColumnCount(m_columnCount);
        ui->volWidget->setHorizontalHeaderLabels(m_columnNames);
        for (const QJsonValue& t : entry.value(QStringLiteral("type")).toArray()) {
            const QJsonObject kind = t.toObject();
            VolValueType type;
            type.id = kind.value(QStringLiteral("id")).toInt(0);
            type.decimal = kind.value(QStringLiteral("decimal")).toInt(0);
            type.name = kind.value(QStringLiteral("name")).toString();
            // toInt accepts whole numbers only, so limits are whole volts; a limit such as 35.5
            // would be taken as 0.
            type.min = kind.value(QStringLiteral("min")).toInt(0);
            type.max = kind.value(QStringLiteral("max")).toInt(0);
            // Keeps the order of the file, which is the order of the values in a cell; the map
            // beside it sorts by id.
            m_typeIds.append(type.id);
            m_types.insert(type.id, type);
        }
        ui->readButton->setEnabled(true);
        ui->saveButton->setEnabled(true);
        return;
    }
    qDebug() << "未配置对应类型的喷头电压" << headType;
    // Posted, as the temperature panel's: the head type may come while the
    // configuration dialog opens, and a modal box would hold its show.
    panelcommon::postBox(this, QMessageBox::Warning, tr("警告"),
                         tr("先在电压配置中支持该喷头电压类型%1").arg(headType));
}

// ---- table --------------------------------------------------------------------

QString GeneralvolWidget::volText(bool known, unsigned raw, int decimals) const
{
    if (!known)
        return QString();
    // For example, raw 253 at a magnification of 10 gives "25.3V" with one decimal.
    const float volts = float(raw) / m_magnification;
    return QString::number(double(volts), 'f', decimals) + QStringLiteral("V");
}

// Builds one cell from the values m_voltage holds at this moment, so it belongs after a successful
// read. The labels do not follow later changes; the next read replaces the whole cell. The caller
// hands the returned widget to the table, which then owns it.
QWidget* GeneralvolWidget::createCellWidget(int nozzle, int channel)
{
    auto* cell = new QWidget;
    auto* layout = new QHBoxLayout(cell);
    layout->setMargin(1);
    layout->addStretch();
    const unsigned n = unsigned(nozzle);
    const unsigned c = unsigned(channel);
    for (int id : qAsConst(m_typeIds)) {
        const VolValueType type = m_types.value(id);
        unsigned raw = 0;
        switch (id) {
        case KindRecommended: {
            const bool known = m_voltage->indexofReCommend(n, c, raw);
            layout->addWidget(new QLabel(tr("推荐值:"), cell));
            layout->addWidget(new QLabel(volText(known, raw, type.decimal), cell));
            break;
        }
        case KindCurrent: {
            const bool known = m_voltage->indexOfCurrent(n, c, raw);
            layout->addWidget(new QLabel(tr("当前值:"), cell));
            layout->addWidget(new QLabel(volText(known, raw, type.decimal), cell));
            break;
        }
        case KindTarget: {
            const bool known = m_voltage->indexOfTarget(n, c, raw);
            layout->addWidget(new QLabel(tr("目标值:"), cell));
            auto* spin = new QDoubleSpinBox(cell);
            spin->setSuffix(QStringLiteral("V"));
            // Decimals and range precede the value because the box rounds and clamps whatever
            // setValue gets, and its default range ends at 99.99. Rounding here changes the
            // display alone: the held raw value stays until the operator edits the box.
            spin->setDecimals(type.decimal);
            spin->setMinimum(type.min);
            spin->setMaximum(type.max);
            spin->setSingleStep(0.1);
            const float shown = float(raw) / m_magnification;
            spin->setValue(double(shown));
            // onTargetVolchanged finds the head and channel of the edited box through these two
            // properties, so the names must be spelled alike in both places.
            spin->setProperty("nozzleIndex", nozzle);
            spin->setProperty("channlIndex", channel);
            qDebug() << "targetvalue" << raw;
            qDebug() << "targetvalue" << raw << "showwave" << shown;
            // A pair the board did not report has no target to edit: the
            // held items could not take it.
            spin->setEnabled(known);
            // Connected after the value is set, so a rebuild edits nothing.
            connect(spin, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                    &GeneralvolWidget::onTargetVolchanged);
            layout->addWidget(spin);
            break;
        }
        default: break;
        }
    }
    layout->addStretch();
    return cell;
}

// ---- slots --------------------------------------------------------------------

void GeneralvolWidget::onReadButtonClicked()
{
    readBoard(true);
}

void GeneralvolWidget::readBoard(bool asked)
{
    // Without its configuration file the panel has no table to show: the
    // reads at each connect and after an import would only say that the
    // board's channels match no columns.
    if (!m_configFound)
        return;
    const int board = ui->boardBox->currentIndex();
    if (board < 0) {
        // Silence would read as voltages read.
        if (asked)
            panelcommon::showBox(this, QMessageBox::Warning, tr("警告"), tr("没有板卡，电压未读取"));
        return;
    }
    // A failed read returns before the table is touched, so the earlier cells stay on screen.
    // Unlike the missing board above, this failure is reported whether or not the operator asked.
    if (!m_voltage->read(unsigned(board))) {
        panelcommon::showBox(this, QMessageBox::Warning, tr("警告"), tr("读取电压失败"));
        return;
    }
    const int rows = m_voltage->nozzleCount();
    const int columns = m_voltage->channelCount();
    // The headings come from the configuration and the cells from the board; with differing
    // counts, values would stand under the wrong heading or under none.
    if (columns != m_columnCount) {
        panelcommon::showBox(this, QMessageBox::Warning, tr("警告"), tr("喷头通道数与配置参数不一致"));
        return;
    }
    QTableWidget* table = ui->volWidget;
    table->clearContents();
    table->setRowCount(rows);
    QStringList headers;
    for (int r = 0; r < rows; ++r)
        headers << tr("喷头%1").arg(r + 1);
    table->setVerticalHeaderLabels(headers);
    // The table takes ownership of each cell and deletes the one it replaces.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            table->setCellWidget(r, c, createCellWidget(r, c));
}

// Writes what m_voltage holds, not what the boxes display; onTargetVolchanged has already stored
// each edit there. The comparison with the limit channel runs over all heads first, so a refused
// set of targets sends nothing to the board.
void GeneralvolWidget::onSaveButtonClicked()
{
    const int board = ui->boardBox->currentIndex();
    if (board < 0) {
        // Silence would read as voltages saved.
        panelcommon::showBox(this, QMessageBox::Warning, tr("警告"), tr("没有板卡，电压未保存"));
        return;
    }
    if (m_limitChannel >= 0 && m_limitChannel < m_columnCount) {
        // Every target of a head stays below the target of its limit
        // channel. Pairs the board did not report are not compared.
        for (int n = 0; n < m_voltage->nozzleCount(); ++n) {
            unsigned limit = 0;
            if (!m_voltage->indexOfTarget(unsigned(n), unsigned(m_limitChannel), limit))
                continue;
            for (int c = 0; c < m_voltage->channelCount(); ++c) {
                unsigned target = 0;
                if (c == m_limitChannel || !m_voltage->indexOfTarget(unsigned(n), unsigned(c), target))
                    continue;
                // Raw values are compared, and equality is refused too: with a limit of 250, a
                // target of 249 passes and 250 does not.
                if (target >= limit) {
                    panelcommon::showBox(this, QMessageBox::Warning, tr("警告"),
                                         tr("参数不合理，请重新输入.行:%1列:%2").arg(n).arg(c));
                    return;
                }
            }
        }
    }
    if (m_voltage->write(unsigned(board)))
        panelcommon::showBox(this, QMessageBox::Information, tr("提示"), tr("保存电压成功"));
    else
        panelcommon::showBox(this, QMessageBox::Warning, tr("警告"), tr("保存电压失败"));
}

void GeneralvolWidget::onTargetVolchanged(double value)
{
    // sender() is the box whose signal is being handled, and null when the slot is called
    // directly.
    auto* spin = qobject_cast<QDoubleSpinBox*>(sender());
    if (spin == nullptr)
        return;
    const unsigned nozzle = spin->property("nozzleIndex").toUInt();
    const unsigned channel = spin->property("channlIndex").toUInt();
    // The reverse of the scaling in createCellWidget: 12.5 V at a magnification of 10 becomes raw
    // 125. The mask keeps the low 16 bits, so the held value lies between 0 and 65535.
    const unsigned raw = unsigned(panelcommon::truncateToInt(double(m_magnification) * value)) & 0xFFFFu;
    // Changes the held target only; the board gets it with the next write.
    m_voltage->setTargetValue(nozzle, channel, raw);
}

// ---- parameter document -------------------------------------------------------

QJsonObject GeneralvolWidget::getParaJson()
{
    QJsonArray items;
    // The index from 0, not the label in the box; -1 when no board is listed.
    const int board = ui->boardBox->currentIndex();
    for (int n = 0; n < m_voltage->nozzleCount(); ++n) {
        for (int c = 0; c < m_voltage->channelCount(); ++c) {
            unsigned value = 0;
            // Pairs without a reported target are left out, so the array can be shorter than heads
            // times channels.
            if (!m_voltage->indexOfTarget(unsigned(n), unsigned(c), value))
                continue;
            QJsonObject item;
            item.insert(QStringLiteral("board"), board);
            item.insert(QStringLiteral("nozzle"), n);
            item.insert(QStringLiteral("channel"), c);
            // The cast is required: QJsonValue has no constructor for unsigned, and the call would
            // be ambiguous.
            item.insert(QStringLiteral("value"), int(value));
            items.append(item);
        }
    }
    QJsonObject json;
    json.insert(QStringLiteral("para"), items);
    return json;
}

void GeneralvolWidget::setParaJson(QJsonObject json)
{
    // A document without "para" changes nothing, and one with an empty array causes no write
    // either.
    if (!json.contains(QStringLiteral("para")))
        return;
    const QJsonArray items = json.value(QStringLiteral("para")).toArray();
    for (const QJsonValue& v : items) {
        const QJsonObject item = v.toObject();
        // "board" is part of the document but the panel writes the board it
        // shows.
        const int nozzle = item.value(QStringLiteral("nozzle")).toInt(0);
        const int channel = item.value(QStringLiteral("channel")).toInt(0);
        const int value = item.value(QStringLiteral("value")).toInt(0);
        // Values are raw, as getParaJson gives them, so no magnification is applied. All items are
        // staged first and then go out in a single write.
        m_voltage->setTargetValue(unsigned(nozzle), unsigned(channel), unsigned(value));
    }
    if (items.isEmpty())
        return;
    // Staging does not touch the boxes; reading the board again rebuilds the cells with the values
    // it now reports.
    if (m_voltage->write(unsigned(ui->boardBox->currentIndex())))
        readBoard(false);
    else
        panelcommon::showBox(this, QMessageBox::Warning, tr("警告"), tr("导入电压参数失败"));
}
