#pragma once

// The temperature panel: current and target temperature of every channel of
// every head of every board, the heads' temperature-control switches and
// their water-cooling pumps. The boards are read on demand, when the panel
// is shown, when the main window reports a connection and, with auto-read
// on, periodically; targets, switches and pumps are written on Save.
//
// The board count and head type arrive as topics; what a head type's
// channels look like comes from "pluginconfig/temparatrue.json" beside the
// program (GeneralTemperConfig.cpp). The parameter document is in
// GeneralTemperParaJson.cpp. Everything runs on the GUI thread, and every
// board exchange blocks it until the reply.

#include "panelhost/Subscriber.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>

class QComboBox;
class QDoubleSpinBox;
class QLabel;

namespace Ui {
class GeneralTemperWidget;
}

namespace wirecodec {
class Temperature;
}

// The target editor of one channel of one head.
struct TargetEditor {
    int board = 0;
    int nozzle = 0;
    int channel = 0;
    QDoubleSpinBox* spinBox = nullptr;
    int decimals = 0;
    QLabel* currentLabel = nullptr;
    QLabel* targetLabel = nullptr; // "目标值:"
};

// The temperature-control switch of one head.
struct SwitchEditor {
    int board = 0;
    int nozzle = 0;
    QLabel* label = nullptr; // "温控:"
    QComboBox* comboBox = nullptr;
};

// One temperature channel of the configured head type.
struct ChannelConfig {
    QString name; // translated
    int channelIndex = 0;
    int decimals = 0;
    bool edit = false;
    double min = 0;
    double max = 50;
};

class GeneralTemperWidget : public QWidget {
    Q_OBJECT
public:
    explicit GeneralTemperWidget(QWidget* parent = nullptr);
    ~GeneralTemperWidget() override;

    // A board as the panel's rows and messages name it: from 1, where the
    // boards' own indexes start at 0.
    static QString boardName(int board);

    // Applies the configuration entry of the head type (once in the panel's
    // life) and the auto-read settings of the file.
    void loadConfig(int headType);
    // Writes the auto-read settings back into the file; false, with the
    // file as it was, when it is missing, unreadable or cannot be replaced.
    bool saveConfig();

    // The boards' targets and switches as last read.
    QJsonObject getParaJson();
    // Stages a document's targets and switches, writes every board and
    // reads them back.
    void setParaJson(QJsonObject json);

private slots:
    void onReadButtonClicked();
    void onSaveButtonClicked();
    void onSpixBoxValueChanged(double value);
    void onStopAutoReadButtonclicked();
    void onTimeout();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void onBoardCountTopic(const QTuple& message);
    void onHeadTypeTopic(const QTuple& message);
    void onConnectedTopic(const QTuple& message);

    void readAllBoards();
    void buildTemperatureTable();
    void buildWaterCoolTable();
    void refreshValues();
    void checkResistance();
    void applyAutoRead();
    void setEditorsEnabled(bool on);
    void setTargetsVisible(bool on);
    void onWaterCoolItemChanged(class QTableWidgetItem* item);
    // Stages and writes one board's targets, switches and pumps, adding the
    // board's name to the list of each write that failed; a board that
    // refuses its targets gets neither switches nor pumps.
    void saveBoard(int board, QStringList& temperaturesNotWritten, QStringList& pumpsNotWritten);
    // Boards in the order named, for a failure's text.
    static QString joinBoards(const QStringList& names);
    // Where "temparatrue.json" lies.
    static QString configFilePath();
    // The object of a board index, null when there is none.
    wirecodec::Temperature* boardObject(int board) const;

    Ui::GeneralTemperWidget* ui;
    Subscriber m_subscriber;
    int m_boardCount = 0;
    QList<wirecodec::Temperature*> m_temperatures;
    QList<TargetEditor*> m_targetEditors;
    QList<ChannelConfig*> m_channels;
    QList<SwitchEditor*> m_switchEditors;
    int m_channelCount = 0;
    bool m_tablesBuilt = false;
    bool m_configApplied = false;
    double m_magnification = 10.0;
    QTimer m_timer{this};
    bool m_loadTargets = false;
    // Board and head of each temperature table row, as the table was built.
    QVector<QPair<int, int>> m_rows;
    // Board and head of each water-cooling table row.
    QVector<QPair<int, int>> m_waterCoolRows;
};
