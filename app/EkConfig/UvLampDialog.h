#pragma once
// The UV lamp page of the configuration dialog: the start and end positions
// of the left and right lamps, the common UV offset, the UV function switch
// and six lamp off-switches (per lamp, or varnish printing, and per pass
// direction). Every value is a parameter shown in a bound editor; editing it
// changes only the parameter, and each save button sends its own parameter
// command to board 0. The carriage buttons let the operator move the
// carriage and store its position as a lamp's start or end.
//
// The configuration dialog makes exactly one page and lays it into its
// "UV灯" tab, where it is a child widget, never a window. GUI thread only;
// every command blocks until its reply or failure.
#include <QDialog>

#include <memory>
#include <string>

class EkParamBox;
class QShowEvent;
class QTimer;
class Ui_UvLampDialog;

class UvLampDialog : public QDialog {
    Q_OBJECT

public:
    explicit UvLampDialog(QWidget* parent = nullptr);
    ~UvLampDialog() override;

    // Shows "已保存" for 3000 ms after the latest call.
    void showSavedTip();
    // A parameter that one of the page's editors is bound to.
    bool Edits(const std::string& uid) const;

protected:
    // Reads the lamp configuration from the board each time the page shows.
    void showEvent(QShowEvent* event) override;

private slots:
    void on_btnSaveLeftStart_clicked();
    void on_btnSaveLeftEnd_clicked();
    void on_btnSaveRightStart_clicked();
    void on_btnSaveRightEnd_clicked();
    void on_btnSaveUvOffset_clicked();
    void on_btnLeftSaveStart_clicked();
    void on_btnLeftSaveEnd_clicked();
    void on_btnLeftBlink_clicked();
    void on_btnRightSaveStart_clicked();
    void on_btnRightSaveEnd_clicked();
    void on_btnRightBlink_clicked();
    void on_btnCarMoveHome_clicked();
    void on_btnCarMoveLeft_pressed();
    void on_btnCarMoveLeft_released();
    void on_btnCarMoveRight_pressed();
    void on_btnCarMoveRight_released();
    void on_btnResetParams_clicked();
    void on_btnReadAllParams_clicked();
    void setBtnTipsHideSlot();
    void on_pushButton_clicked();
    void on_uvLampEnableSaveButton_clicked();
    void on_uvLampEnableReadButton_clicked();

private:
    // One parameter command for box 0; its verdict.
    static bool Send(const char* sendUid, const char* recvUid);
    // Nothing on success; the critical box "提示"/"操作失败" on failure.
    void ReportFailure(bool ok);
    // As ReportFailure, and the saved tip on success.
    void ReportStored(bool ok);
    // The result of a send, a read or a save, in a box titled by its kind.
    void Inform(bool succeeded, const QString& text);

    Ui_UvLampDialog* ui;
    std::shared_ptr<EkParamBox> m_box;
    QTimer* m_tipsTimer;
};
