#include "AlignDialog.h"

#include "EkParamBox.h"
#include "EkPattern.h"

#include <QKeyEvent>
#include <QShowEvent>

// The page's first cut: the interface the main window builds on. The form,
// the refresh, the patterns and the saves follow.

AlignEditLock* AlignEditLock::Instance() { return nullptr; }
AlignEditLock* AlignEditLock::Reset() { return nullptr; }
void AlignEditLock::Add(QWidget*) {}
void AlignEditLock::LockAll() {}
void AlignEditLock::Toggle() {}
void AlignEditLock::Apply() {}

AlignDialog::AlignDialog(QWidget* parent) : QDialog(parent), ui(nullptr) {}
AlignDialog::~AlignDialog() = default;

void AlignDialog::Refresh() {}
void AlignDialog::RefreshStepValues() {}
std::vector<int> AlignDialog::GetHeadPaddingCount() { return {}; }
int AlignDialog::GetReferenceHead() { return 0; }
bool AlignDialog::SetHeadYSpacing(EkPattern&, int, int) { return false; }
void AlignDialog::MapPatternHeads(std::map<int, int>&, int, int, int, int) {}
void AlignDialog::onAlignParamChanged(void*, EkParam*, EkVariant) {}
void AlignDialog::showEvent(QShowEvent* event) { QDialog::showEvent(event); }
void AlignDialog::keyPressEvent(QKeyEvent*) {}

void AlignDialog::on_pushButton_NozzlesTest_clicked() {}
void AlignDialog::on_pushButton_StepAlign_clicked() {}
void AlignDialog::on_pushButton_FineStepAlign_clicked() {}
void AlignDialog::on_pushButton_HoriSpacingL_clicked() {}
void AlignDialog::on_pushButton_HoriSpacingR_clicked() {}
void AlignDialog::on_pushButton_BidAlign_clicked() {}
void AlignDialog::on_pushButton_ChanAlignL_clicked() {}
void AlignDialog::on_pushButton_ChanAlignR_clicked() {}
void AlignDialog::on_pushButton_VertSpacingAlign_clicked() {}
void AlignDialog::on_pushButton_VertCoverDots_clicked() {}
void AlignDialog::on_pushButton_MechanismAlign_clicked() {}
void AlignDialog::on_pushButton_HorizontalLineAlign_clicked() {}
void AlignDialog::on_pushButton_Interpolation_clicked() {}
void AlignDialog::on_printPattern_clicked() {}
void AlignDialog::on_saveTwayBrn_clicked() {}
void AlignDialog::on_saveStepBtn_clicked() {}
void AlignDialog::on_saveVbtn_clicked() {}
void AlignDialog::on_saveHBtn_clicked() {}
void AlignDialog::on_headChanXAlignL_to_RBtn_clicked() {}
void AlignDialog::on_saveCutColorBtn_clicked() {}
void AlignDialog::on_calcStepBtn_clicked() {}
void AlignDialog::on_calcStepFineBtn_clicked() {}
void AlignDialog::on_cbFlatbedSerial_currentIndexChanged(int) {}
void AlignDialog::on_tabWidget_currentChanged(int) {}
