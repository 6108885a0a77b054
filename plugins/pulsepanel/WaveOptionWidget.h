#pragma once

// The waveform option panel: the wave groups a board holds, the description
// of its waveform set, the wave type in use (read and saved), and the
// download of a waveform file to one board or to all (WaveOptionDownload.cpp).
// In normal mode the board selector is hidden; advanced mode shows it and
// changes which boards each operation addresses. The board count arrives as
// a topic. Everything runs on the GUI thread, and every board exchange blocks
// it until the reply.

#include "panelhost/Subscriber.h"

#include <QSettings>
#include <QWidget>

namespace Ui {
class WaveOptionWidget;
}

namespace wirecodec {
class WaveOption;
}

class WaveOptionWidget : public QWidget {
    Q_OBJECT
public:
    explicit WaveOptionWidget(QWidget* parent = nullptr);
    ~WaveOptionWidget() override;

private slots:
    void on_saveWaveButton_clicked();
    void on_readButton_clicked();
    void on_downloadButton_clicked();
    void on_advancedButton_clicked();

private:
    void onBoardCountTopic(const QTuple& message);
    void showDescribeInfo();
    bool loadWaveGroups();
    void readWaveType();
    // The board of the group list and the wave type read: board 0 in normal
    // mode, the selected one in advanced mode.
    int readBoard() const;

    Ui::WaveOptionWidget* ui;
    wirecodec::WaveOption* m_waveOption;
    Subscriber m_subscriber;
    QSettings m_settings;
    int m_advanced = 0;
};
