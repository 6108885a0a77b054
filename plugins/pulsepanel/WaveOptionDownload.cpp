// The download of a waveform file: the operator picks a file, pulseshape
// checks that it is a waveform container, and its decoded bytes (the whole
// container, not the tree) go to one board or to every board.

#include "WaveOptionWidget.h"

#include "ui_WaveOptionWidget.h"

#include "WaveDownloader.h"

#include "panelcommon/PanelShell.h"

#include "PulseShapeFile.h"

#include "platform/FileDialogFit.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <memory>

void WaveOptionWidget::on_downloadButton_clicked()
{
    const QString startFolder =
        m_settings.value(QStringLiteral("Last_Path"), panelcommon::applicationFolder()).toString();
    QFileDialog dialog(nullptr, tr("选择文件"), startFolder, QStringLiteral("Wave(*.wav)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Its dates whole in every language, as in the console's own dialogs.
    plat::fitFileDialogWhenShown(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().first();
    if (path.isEmpty())
        return;
    const QString folder = QFileInfo(path).absolutePath();
    if (folder != startFolder)
        m_settings.setValue(QStringLiteral("Last_Path"), folder);

    QByteArray bytes;
    if (!readFile(path, bytes)) {
        panelcommon::showBox(this, QMessageBox::Warning, tr("警告"), tr("导入文件错误"));
        return;
    }
    QString crcText;
    // The tree only tells whether the bytes are a waveform file.
    const std::unique_ptr<OutAFile> tree(unpacketOneWholePulseShape(bytes, crcText));
    if (!tree) {
        panelcommon::showBox(this, QMessageBox::Warning, tr("警告"), tr("文件错误"));
        return;
    }

    // Without a board listed nothing can be sent: said so, as the wave type's
    // save says it, for silence would read as a waveform on its way.
    const QString noBoard = tr("没有板卡，波形未导入");
    WaveDownloader downloader;
    if (m_advanced == 1) {
        const int boards = ui->boardIndexboBox->count();
        if (boards == 0) {
            panelcommon::showBox(this, QMessageBox::Warning, tr("警告"), noBoard);
            return;
        }
        for (int i = 0; i < boards; ++i) {
            if (!downloader.sendWave(bytes, i)) {
                panelcommon::showBox(this, QMessageBox::Warning, tr("警告"),
                                     tr("发送波形到指定板卡%1失败").arg(i + 1));
                return;
            }
        }
        panelcommon::showBox(this, QMessageBox::Information, tr("提示"), tr("导入波形成功"));
        readWaveType();
        return;
    }
    const int board = ui->boardIndexboBox->currentIndex();
    if (board < 0) {
        panelcommon::showBox(this, QMessageBox::Warning, tr("警告"), noBoard);
        return;
    }
    if (downloader.sendWave(bytes, board)) {
        panelcommon::showBox(this, QMessageBox::Information, tr("提示"),
                             tr("导入波形到指定板卡%1成功").arg(board + 1));
        readWaveType();
    } else {
        panelcommon::showBox(this, QMessageBox::Warning, tr("警告"),
                             tr("导入波形到指定板卡%1失败").arg(board + 1));
    }
}
