#include "PrintControlDlg.h"

#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "platform/MessageBox.h"

#include <QtDebug>

#include <cstdlib>

PrintControlDlg::PrintControlDlg(QWidget* parent) : QWidget(parent) {}

bool PrintControlDlg::CheckPrnDpi(int xDpi, int yDpi)
{
    EkParaSetter* setter = EkParaSetter::GetInstance();
    const int configX = std::atoi(setter->GetXDpiText(GetParamInt("print.resolution")).c_str());
    const int configY = setter->GetDefaultYdpi();
    if (configX >= 1 && configY >= 1 && xDpi >= 1 && yDpi >= 1 && xDpi % configX == 0 && yDpi % configY == 0)
        return true;
    qWarning("RIP CheckPrnDpi config (v%d x %d), prn (v%d x %d)", configX, configY, xDpi, yDpi);
    plat::postMessageBox(tr("提醒").toStdString(), tr("不支持当前分辨率的打印").toStdString(),
                         plat::MessageIcon::Warning);
    return false;
}
