// The temperature parameter document: the boards' targets (board units) and
// switch values as last read, handed out and taken back through the plug-in
// host's export and import of all plug-ins' documents.

#include "GeneralTemperWidget.h"

#include "wirecodec/Temperature.h"

#include <QDebug>
#include <QJsonArray>
#include <QMessageBox>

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

    for (int b = 0; b < m_boardCount; ++b) {
        wirecodec::Temperature* t = m_temperatures.at(b);
        if (!t->writeTemperature(unsigned(b))) {
            qWarning() << "导入配置保存板卡温度失败, 板卡编号：" << b;
            QMessageBox::warning(this, tr("警告"), tr("导入温度参数失败，板卡编号：%1").arg(b));
            return;
        }
        if (!t->writeTemperatureSwitchValue(unsigned(b))) {
            qWarning() << "导入配置保存板卡温度开关量失败, 板卡编号：" << b;
            QMessageBox::warning(this, tr("警告"), tr("导入温度开关量失败，板卡编号：%1").arg(b));
        }
    }
    if (m_configApplied) {
        m_loadTargets = true;
        readAllBoards();
    }
}
