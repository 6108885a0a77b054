#pragma once
// The device details dialog: the firmware and FPGA versions of the main
// board and the carriage, and the parameter-table version, as the last
// successful reads after a connect stored them (EkBoardInfo.h). Values that
// no record gave read "--".
#include <QDialog>

namespace Ui {
class equipmentDetails;
}

class equipmentDetails : public QDialog {
    Q_OBJECT
public:
    explicit equipmentDetails(QWidget* parent = nullptr);
    ~equipmentDetails() override;

    // Fills the value labels from g_versionInfo and g_paraInfo.
    void Refresh();

private:
    Ui::equipmentDetails* ui;
};
