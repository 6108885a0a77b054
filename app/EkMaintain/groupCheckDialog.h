#pragma once
// A list of numbered check boxes: `label` with each box's number at %1
// ("通道%1": 通道1, 通道2, ...; a translation places and spaces the number
// itself, "Channel 1"). OK keeps the 0-based positions of the checked boxes
// and takes the boxes away, so a second run shows an empty dialog.
#include <QDialog>
#include <QList>

class QCheckBox;
class Ui_groupCheckDialog;

class groupCheckDialog : public QDialog {
    Q_OBJECT

public:
    groupCheckDialog(const QString& title, unsigned int count, const QString& label, QWidget* parent = nullptr);
    ~groupCheckDialog() override;

    // The positions checked when OK was pressed, ascending; read after
    // exec() returned 1.
    QList<int>& GetCheckedIndexes();

private slots:
    void on_okBtn_clicked();
    void on_CancelBtn_clicked();

private:
    Ui_groupCheckDialog* ui;
    QList<QCheckBox*> m_boxes;
    QList<int> m_checked;
};
