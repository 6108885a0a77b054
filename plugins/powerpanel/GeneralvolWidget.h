#pragma once

// The voltage panel: the drive voltages of one board as a table (rows =
// heads, columns = voltage channels) with the recommended, current and
// target value of each, read from the board and written back after the
// operator edits targets. The board count, head type and connection arrive
// as topics; how a head type's table looks and how raw values map to volts
// comes from "pluginconfig/vol.json" beside the program. Everything runs on
// the GUI thread, and every board exchange blocks it until the reply.

#include "panelhost/Subscriber.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace Ui {
class GeneralvolWidget;
}

namespace wirecodec {
class Voltage;
}

// One value kind shown in every cell: 0 recommended, 1 current, 2 target.
struct VolValueType {
    int id = 0;
    int decimal = 0;
    QString name;
    int min = 0; // volts
    int max = 0;
};

class GeneralvolWidget : public QWidget {
    Q_OBJECT
public:
    explicit GeneralvolWidget(QWidget* parent = nullptr);
    ~GeneralvolWidget() override;

    // The held targets (raw) of the board last read.
    QJsonObject getParaJson();
    // Takes a document's targets, writes them to the selected board and
    // reads it again.
    void setParaJson(QJsonObject json);

private slots:
    void onReadButtonClicked();
    void onSaveButtonClicked();
    void onTargetVolchanged(double value);

private:
    // Reads the selected board into the table; `asked` (the 读取 button)
    // tells a missing board, a connect or an import does not.
    void readBoard(bool asked);
    void onBoardCountTopic(const QTuple& message);
    void onHeadTypeTopic(const QTuple& message);
    void onConnectedTopic(const QTuple& message);

    void loadConfig(int headType);
    QWidget* createCellWidget(int nozzle, int channel);
    // A raw value as volts with the kind's decimals and "V"; empty for a
    // pair the board did not report.
    QString volText(bool known, unsigned raw, int decimals) const;

    Ui::GeneralvolWidget* ui;
    wirecodec::Voltage* m_voltage;
    Subscriber m_subscriber;
    QList<int> m_typeIds;
    QStringList m_columnNames;
    int m_columnCount = 0;
    QMap<int, VolValueType> m_types;
    float m_magnification = 1.0f;
    int m_limitChannel = 0;
    // A configuration file was read at some head type message; until then
    // the panel stays disabled and reads nothing.
    bool m_configFound = false;
};
