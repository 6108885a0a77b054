// The temperature parameter document: the boards' targets (board units) and
// switch values as last read, handed out and taken back through the plug-in
// host's export and import of all plug-ins' documents.

#include "GeneralTemperWidget.h"

#include "panelcommon/PanelShell.h"

#include "wirecodec/Temperature.h"

#include <QDebug>
#include <QJsonArray>
#include <QMessageBox>
#include <QPointer>

QJsonObject GeneralTemperWidget::getParaJson()
{
    QJsonObject json;
    QJsonArray targets;
    for (const TargetEditor* e : qAsConst(m_targetEditors)) {
        wirecodec::Temperature* t = boardObject(e->board);
        short value = 0;
        if (t == nullptr || !t->indexOfDest(e->nozzle, e->channel, value))
            continue;
        QJsonObject item;
        item.insert(QStringLiteral("board"), e->board);
        item.insert(QStringLiteral("nozzle"), e->nozzle);
        item.insert(QStringLiteral("channel"), e->channel);
        item.insert(QStringLiteral("value"), int(value));
        targets.append(item);
    }
    json.insert(QStringLiteral("para"), targets);

    QJsonArray switches;
    for (const SwitchEditor* s : qAsConst(m_switchEditors)) {
        wirecodec::Temperature* t = boardObject(s->board);
        unsigned value = 0;
        if (t == nullptr || !t->indexOfSwitchVal(s->nozzle, value))
            continue;
        QJsonObject item;
        item.insert(QStringLiteral("board"), s->board);
        item.insert(QStringLiteral("nozzle"), s->nozzle);
        item.insert(QStringLiteral("value"), int(value));
        switches.append(item);
    }
    json.insert(QStringLiteral("tempe_switch"), switches);
    return json;
}

void GeneralTemperWidget::setParaJson(QJsonObject json)
{
    bool hadElements = false;
    if (json.contains(QStringLiteral("para"))) {
        for (const QJsonValue& v : json.value(QStringLiteral("para")).toArray()) {
            hadElements = true;
            const QJsonObject item = v.toObject();
            const int board = item.value(QStringLiteral("board")).toInt(0);
            wirecodec::Temperature* t = boardObject(board);
            if (m_targetEditors.isEmpty() || t == nullptr)
                continue;
            t->setDestValue(item.value(QStringLiteral("nozzle")).toInt(0), item.value(QStringLiteral("channel")).toInt(0),
                            short(item.value(QStringLiteral("value")).toInt(0)));
        }
    }
    if (json.contains(QStringLiteral("tempe_switch"))) {
        for (const QJsonValue& v : json.value(QStringLiteral("tempe_switch")).toArray()) {
            hadElements = true;
            const QJsonObject item = v.toObject();
            const int board = item.value(QStringLiteral("board")).toInt(0);
            wirecodec::Temperature* t = boardObject(board);
            if (m_switchEditors.isEmpty() || t == nullptr)
                continue;
            t->setSwitchValue(item.value(QStringLiteral("nozzle")).toInt(0),
                              unsigned(item.value(QStringLiteral("value")).toInt(0)));
        }
    }
    if (!hadElements)
        return;

    // Every board is tried, whichever refused before it; the boxes, once
    // every write is done, name the boards not written as the rows do. A
    // board that did not take its targets is sent nothing more.
    QStringList targetsNotWritten;
    QStringList switchesNotWritten;
    for (int b = 0; b < m_boardCount; ++b) {
        wirecodec::Temperature* t = m_temperatures.at(b);
        if (!t->writeTemperature(unsigned(b))) {
            qWarning() << "导入配置保存板卡温度失败, 板卡编号：" << b;
            targetsNotWritten << boardName(b);
            continue;
        }
        if (!t->writeTemperatureSwitchValue(unsigned(b))) {
            qWarning() << "导入配置保存板卡温度开关量失败, 板卡编号：" << b;
            switchesNotWritten << boardName(b);
        }
    }
    QStringList failures;
    if (!targetsNotWritten.isEmpty())
        failures << tr("导入温度参数失败，板卡编号：%1").arg(joinBoards(targetsNotWritten));
    if (!switchesNotWritten.isEmpty())
        failures << tr("导入温度开关量失败，板卡编号：%1").arg(joinBoards(switchesNotWritten));
    const QPointer<GeneralTemperWidget> self(this);
    for (const QString& text : qAsConst(failures)) {
        if (self.isNull())
            return;
        panelcommon::showBox(this, QMessageBox::Warning, tr("警告"), text);
    }
    // Read back, refusals or not: what was staged for a board that answered
    // with a refusal gives way to what it holds.
    if (m_configApplied) {
        m_loadTargets = true;
        readAllBoards();
    }
}
