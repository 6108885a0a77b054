#include "AddTaskDlg.h"

#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "platform/ByteOrder.h"
#include "platform/DrivePath.h"
#include "platform/FileSave.h"
#include "platform/MessageBox.h"
#include "ui_AddTaskDlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

bool ReadExactly(FILE* file, void* buffer, std::size_t size)
{
    return size == 0 || std::fread(buffer, 1, size, file) == size;
}

// Station distances in dots; the X resolution serves the Y offsets too.
int64_t MmToDots(int mm, uint32_t xdpi)
{
    return static_cast<int64_t>(static_cast<double>(mm) * xdpi / 25.4);
}

// The file name up to its first dot.
QString BaseName(const QString& path)
{
    return QFileInfo(path).baseName();
}

QString PickPrnFile(QWidget* parent, bool several)
{
    QFileDialog dialog(parent, QCoreApplication::translate("AddTaskDlg", "打开PRN文件"), QDir::currentPath());
    dialog.setNameFilters({QStringLiteral("PRT/PRN Files(*.prt *.prn)"), QStringLiteral("Any files (*)")});
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

} // namespace

AddTaskDlg::AddTaskDlg(PrintTaskItem* task, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::AddTaskDlg)
    , m_task(task)
{
    ui->setupUi(this);
    const QString folder = QString::fromStdString(plat::mapDrivePath(kCombineFolder));
    if (!QDir(folder).exists()) {
        if (QDir().mkpath(folder))
            qDebug("Directory created successfully.");
        else
            qDebug("Failed to create directory.");
    }
}

AddTaskDlg::~AddTaskDlg()
{
    delete ui;
}

QString AddTaskDlg::GetCombinedPath() const
{
    return m_combinedPath;
}

int AddTaskDlg::GetCount() const
{
    return ui->CountspinBox->value();
}

void AddTaskDlg::on_leftAddFileButton_clicked()
{
    const QString path = PickPrnFile(this, true);
    if (!path.isEmpty())
        ui->leftFilePathEdit->setText(path);
}

void AddTaskDlg::on_rightAddFileButton_clicked()
{
    const QString path = PickPrnFile(this, false);
    if (!path.isEmpty())
        ui->rightFilePathEdit->setText(path);
}

void AddTaskDlg::on_OKBtn_clicked()
{
    accept();
}

void AddTaskDlg::on_CancelBtn_clicked()
{
    reject();
}

FILE* AddTaskDlg::InitFromFile(const char* path, EkMTPrintJobProperty* header, int& extLen, char* extBuf)
{
    if (path == nullptr || header == nullptr)
        return nullptr;
    FilePtr file(std::fopen(plat::mapDrivePath(path).c_str(), "rb"));
    if (!file) {
        qDebug("can't open file\n");
        return nullptr;
    }
    uint8_t head[kPrnQwpzHeadSize] = {};
    if (!ReadExactly(file.get(), head, kPrnHeadSize)) {
        qDebug("size isn't right\n");
        return nullptr;
    }

    const uint32_t signature = plat::loadLe32(head);
    if (signature == kPrnSignaturePlain || signature == kPrnSignatureFyft) {
        *header = LoadPlainHead(head);
    } else if (signature == kPrnSignatureByhx) {
        if (!ReadExactly(file.get(), head + kPrnHeadSize, kPrnByhxHeadSize - kPrnHeadSize)) {
            qDebug("size isn't right\n");
            return nullptr;
        }
        *header = LoadByhxHead(head);
    } else if (signature == kPrnSignatureQwpz && GetTempParamInt("tmp.board.id") == kPrnQwpzBoardId) {
        if (!ReadExactly(file.get(), head + kPrnHeadSize, kPrnQwpzHeadSize - kPrnHeadSize)) {
            qDebug("size isn't right\n");
            return nullptr;
        }
        *header = LoadQwpzHead(head);
    } else if (signature == kPrnSignatureJson) {
        uint8_t lengthWord[4];
        if (!ReadExactly(file.get(), lengthWord, sizeof lengthWord)) {
            qDebug("size isn't right\n");
            return nullptr;
        }
        const int32_t length = static_cast<int32_t>(plat::loadLe32(lengthWord));
        int taken = 0;
        if (length > 0) {
            // The block must fit the caller's buffer with room for its end
            // mark; a longer one is refused, not cut, since the raster would
            // then start somewhere inside it.
            if (extBuf == nullptr || length >= kPrnJsonBufferSize
                || !ReadExactly(file.get(), extBuf, static_cast<std::size_t>(length))) {
                qDebug("size isn't right\n");
                return nullptr;
            }
            taken = length;
        }
        *header = LoadPlainHead(head);
        extLen = taken;
    } else {
        plat::showMessageBox("Tip", "Unknown file format", plat::MessageIcon::Information);
        return nullptr;
    }
    // The combined file takes its rows, colours and line length from these
    // heads: one that announces more raster or a wider image than the file
    // holds would have zeros written for all it lacks, so it is refused like
    // an unknown one.
    if (CheckRasterFit(file.get(), *header) != RasterFit::Ok || !LineHoldsWidth(*header)) {
        qDebug("size isn't right\n");
        plat::showMessageBox("Tip", "Unknown file format", plat::MessageIcon::Information);
        return nullptr;
    }
    return file.release();
}

bool AddTaskDlg::combinePrn(QString& error)
{
    m_combinedPath.clear();
    const QString leftPath = ui->leftFilePathEdit->text();
    const QString rightPath = ui->rightFilePathEdit->text();
    if (leftPath.isEmpty() || rightPath.isEmpty()) {
        error = tr("文件为空");
        return false;
    }

    // One buffer serves both JSON blocks; neither is written out.
    std::vector<char> extBuf(kPrnJsonBufferSize, 0);
    int extLen = 0;
    EkMTPrintJobProperty left{};
    EkMTPrintJobProperty right{};
    FilePtr leftFile(InitFromFile(leftPath.toLocal8Bit().constData(), &left, extLen, extBuf.data()));
    if (!leftFile)
        return false;
    FilePtr rightFile(InitFromFile(rightPath.toLocal8Bit().constData(), &right, extLen, extBuf.data()));
    if (!rightFile)
        return false;

    if (left.XDPI != right.XDPI || left.YDPI != right.YDPI) {
        error = tr("每个文件的XDPI或YDPI不一致");
        return false;
    }
    if (left.Colors != right.Colors) {
        error = tr("文件颜色数不一致");
        return false;
    }
    // The bit depth is told from how many bytes a line of eight pixels takes.
    if (left.Width < 8) {
        error = tr("文件宽度过小");
        return false;
    }

    EkParaSetter* para = EkParaSetter::GetInstance();
    const int stationMm[5] = {para->GetLeftPlatformXMM(), para->GetLeftPlatformYMM(), para->GetRightPlatformXMM(),
                              para->GetRightPlatformYMM(), para->GetPlatformSpacingMM()};
    // A station value missing from the document reads -1.
    if (std::any_of(std::begin(stationMm), std::end(stationMm), [](int mm) { return mm < 0; })) {
        error = tr("台板参数无效");
        return false;
    }

    EkMTPrintJobProperty combined = left;
    // The combined file carries no JSON block, so its head is a plain one.
    if (combined.Signature == kPrnSignatureJson)
        combined.Signature = kPrnSignaturePlain;
    combined.Bits = static_cast<uint16_t>(left.BytesPerLine / (left.Width / 8));
    const int64_t bpp = combined.Bits != 0 ? 2 : 1;

    const int64_t leftX = MmToDots(stationMm[0], left.XDPI);
    const int64_t leftY = MmToDots(stationMm[1], left.XDPI);
    const int64_t rightX = MmToDots(stationMm[2], left.XDPI);
    const int64_t rightY = MmToDots(stationMm[3], left.XDPI);
    const int64_t spacing = MmToDots(stationMm[4], left.XDPI);
    if (spacing - static_cast<int64_t>(right.Width) - rightX < 0) {
        error = tr("台板中心间距过小、图片过大!");
        return false;
    }

    const int64_t rightEnd = rightY + right.Height;
    const int64_t leftEnd = leftY + left.Height;
    const int64_t height = std::max(rightEnd, leftEnd);
    const int64_t width = spacing + leftX + left.Width;
    const int64_t lineBytes = (width * bpp + 7) / 8;
    const int64_t rightPad = (bpp * rightX + 7) / 8;
    const int64_t gap = lineBytes - right.BytesPerLine - rightPad - left.BytesPerLine;
    // Rounding each piece up on its own can make the two stations' lines
    // longer than the combined line: they would overlap, so it is refused
    // like any other pair of images too wide for the stations.
    if (gap < 0) {
        error = tr("台板中心间距过小、图片过大!");
        return false;
    }
    combined.Height = static_cast<uint32_t>(height);
    combined.Width = static_cast<uint32_t>(width);
    combined.BytesPerLine = static_cast<uint32_t>(lineBytes);

    const QString outPath = QString::fromLatin1(kCombineFolder) + BaseName(leftPath) + QStringLiteral("_")
                            + BaseName(rightPath) + QStringLiteral(".prn");
    const std::string outSystemPath = plat::mapDrivePath(outPath.toLocal8Bit().toStdString());
    // The same pair merged before has its file queued as a task: it is
    // replaced only by a whole new one, so a full disk leaves it as it was
    // and never leaves a cut one to print as a broken job.
    plat::FileReplacement out(outSystemPath);

    uint8_t head[kPrnHeadSize];
    StorePlainHead(combined, head);
    bool written = out.write(head, sizeof head);
    qDebug("combineJobPro.Height:%d:%d:", static_cast<int>(combined.Height), static_cast<int>(combined.Height));

    // Each line: the pad, the right station's line, the gap, the left
    // station's line; a station outside its rows gives zeros. Lines that an
    // input file lacks read as zeros. Lines are gathered into blocks, so a
    // narrow image does not cost a write for each of its lines.
    constexpr std::size_t kBlockBytes = 1u << 20;
    std::vector<uint8_t> block;
    block.reserve(std::max<std::size_t>(kBlockBytes, static_cast<std::size_t>(lineBytes)));
    std::vector<uint8_t> line(static_cast<std::size_t>(lineBytes));
    uint8_t* const rightPiece = line.data() + rightPad;
    uint8_t* const leftPiece = line.data() + (lineBytes - left.BytesPerLine);
    for (int64_t r = 0; r < height && written; ++r) {
        const bool rightRow = rightY <= r && r < rightEnd;
        const bool leftRow = leftY <= r && r < leftEnd;
        for (int c = 0; c < left.Colors && written; ++c) {
            std::fill(line.begin(), line.end(), 0);
            if (rightRow)
                std::fread(rightPiece, 1, right.BytesPerLine, rightFile.get());
            if (leftRow)
                std::fread(leftPiece, 1, left.BytesPerLine, leftFile.get());
            if (block.size() + line.size() > block.capacity()) {
                written = out.write(block.data(), block.size());
                block.clear();
            }
            block.insert(block.end(), line.begin(), line.end());
        }
    }
    if (written && !block.empty())
        written = out.write(block.data(), block.size());
    std::string why;
    if (!out.commit(&why) || !written) {
        qWarning("### combined file '%s' not written: %s", outSystemPath.c_str(), why.c_str());
        error = tr("创建文件失败");
        return false;
    }
    m_combinedPath = outPath;
    return true;
}
