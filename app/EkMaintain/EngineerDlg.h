#pragma once
// The engineer's settings form: advanced print settings, UV lamp offsets and
// switches, and flatbed settings. It is a form only: its actions are empty,
// it reads and writes no parameter and sends nothing. The working lamp
// settings live on the UV lamp page.
#include <QDialog>

class Ui_EngineerDlg;

class EngineerDlg : public QDialog {
    Q_OBJECT

public:
    explicit EngineerDlg(QWidget* parent = nullptr);
    ~EngineerDlg() override;

    void emitRefresh();

signals:
    void refreshSignal(int value);

private slots:
    void refreshSlot(int value);
    void on_voltageTypeCBX_currentIndexChanged(int index);
    void on_voltageAdjSpinBox_valueChanged(int arg1);
    void on_inkOrderEdit_textChanged(const QString& arg1);
    void on_saveAdvanceButton_clicked();
    void on_flatWidthSpinBox_valueChanged(int arg1);
    void on_saveFlatSetupButton_clicked();
    void on_fastPaperDisSpinBox_valueChanged(int arg1);
    void on_fastPaperSpeedSpinBox_valueChanged(int arg1);
    void on_ReadLamp_pushButton_clicked();
    void on_R2L_on_pushButton_clicked();
    void on_R2L_off_pushButton_clicked();
    void on_L2R_on_pushButton_clicked();
    void on_L2R_off_pushButton_clicked();
    void on_LampDis_pushButton_clicked();
    void on_wInkOrderlineEdit_textChanged(const QString& arg1);
    void on_vInkOrderlineEdit_textChanged(const QString& arg1);
    void on_perWCBX_currentIndexChanged(int index);
    void on_mulPassWCBX_currentIndexChanged(int index);
    void on_perVCBX_currentIndexChanged(int index);
    void on_LLampR2LCBX_stateChanged(int arg1);
    void on_LLampL2RCBX_stateChanged(int arg1);
    void on_RLampR2LCBX_stateChanged(int arg1);
    void on_RLampL2RCBX_stateChanged(int arg1);
    void on_VLampR2LCBX_stateChanged(int arg1);
    void on_VLampL2RCBX_stateChanged(int arg1);
    void on_PrintMorespinBox_valueChanged(int arg1);
    void on_saveUVButton_clicked();
    void on_mulPassVCBX_currentIndexChanged(int index);
    void on_YHomeCBX_currentIndexChanged(int index);
    void on_stripBlankCBX_currentIndexChanged(int index);

private:
    Ui_EngineerDlg* ui;
};
