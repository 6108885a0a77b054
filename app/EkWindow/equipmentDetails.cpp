#include "equipmentDetails.h"

#include "ui_equipmentDetails.h"

equipmentDetails::equipmentDetails(QWidget* parent) : QDialog(parent), ui(new Ui::equipmentDetails)
{
    ui->setupUi(this);
}

equipmentDetails::~equipmentDetails() { delete ui; }

void equipmentDetails::Refresh() {}
