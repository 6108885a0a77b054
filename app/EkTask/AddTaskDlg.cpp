#include "AddTaskDlg.h"

#include "ui_AddTaskDlg.h"

AddTaskDlg::AddTaskDlg(PrintTaskItem* task, QWidget* parent) : QDialog(parent), ui(new Ui::AddTaskDlg), m_task(task)
{
    ui->setupUi(this);
}

AddTaskDlg::~AddTaskDlg() { delete ui; }

bool AddTaskDlg::combinePrn(QString&) { return false; }
FILE* AddTaskDlg::InitFromFile(const char*, EkMTPrintJobProperty*, int&, char*) { return nullptr; }
QString AddTaskDlg::GetCombinedPath() const { return m_combinedPath; }
int AddTaskDlg::GetCount() const { return 0; }
void AddTaskDlg::on_leftAddFileButton_clicked() {}
void AddTaskDlg::on_rightAddFileButton_clicked() {}
void AddTaskDlg::on_OKBtn_clicked() { accept(); }
void AddTaskDlg::on_CancelBtn_clicked() { reject(); }
