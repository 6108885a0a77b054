#include "AddTaskDlg.h"

#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "platform/ByteOrder.h"
#include "platform/DrivePath.h"
#include "platform/FileSave.h"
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

// Bits a pixel as the print engine reads a file: two when a line holds a
// quarter byte a pixel, else one.
int64_t PixelBits(const EkMTPrintJobProperty& head)
{
    return head.BytesPerLine >= head.Width / 4 ? 2 : 1;
}

// The bytes of a line that hold its image's pixels at `bpp` bits each.
int64_t ImageBytes(const EkMTPrintJobProperty& head, int64_t bpp)
{
    return std::min<int64_t>(head.BytesPerLine, (static_cast<int64_t>(head.Width) * bpp + 7) / 8);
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

FILE* AddTaskDlg::InitFromFile(const char* path, EkMTPrintJobProperty* header, int& extLen, char* extBuf,
                               QString* reason)
{
    auto refuse = [reason](const char* logLine, const QString& why) -> FILE* {
        if (logLine != nullptr)
            qDebug("%s", logLine);
        if (reason != nullptr)
            *reason = why;
        return nullptr;
    };
    if (path == nullptr || header == nullptr)
        return refuse(nullptr, tr("无法打开文件"));
    FilePtr file(std::fopen(plat::mapDrivePath(path).c_str(), "rb"));
    if (!file)
        return refuse("can't open file\n", tr("无法打开文件"));
    uint8_t head[kPrnQwpzHeadSize] = {};
    const std::size_t got = std::fread(head, 1, kPrnHeadSize, file.get());
    if (got == 0)
        return refuse("size isn't right\n", tr("文件是空的"));
    if (got != kPrnHeadSize)
        return refuse("size isn't right\n", tr("文件比PRN文件头还短"));

    const uint32_t signature = plat::loadLe32(head);
    if (signature == kPrnSignaturePlain || signature == kPrnSignatureFyft) {
        *header = LoadPlainHead(head);
    } else if (signature == kPrnSignatureByhx) {
        if (!ReadExactly(file.get(), head + kPrnHeadSize, kPrnByhxHeadSize - kPrnHeadSize))
            return refuse("size isn't right\n", tr("文件比PRN文件头还短"));
        *header = LoadByhxHead(head);
    } else if (signature == kPrnSignatureQwpz && GetTempParamInt("tmp.board.id") == kPrnQwpzBoardId) {
        if (!ReadExactly(file.get(), head + kPrnHeadSize, kPrnQwpzHeadSize - kPrnHeadSize))
            return refuse("size isn't right\n", tr("文件比PRN文件头还短"));
        *header = LoadQwpzHead(head);
    } else if (signature == kPrnSignatureJson) {
        uint8_t lengthWord[4];
        if (!ReadExactly(file.get(), lengthWord, sizeof lengthWord))
            return refuse("size isn't right\n", tr("文件比PRN文件头还短"));
        const int32_t length = static_cast<int32_t>(plat::loadLe32(lengthWord));
        int taken = 0;
        if (length > 0) {
            // The block must fit the caller's buffer with room for its end
            // mark; a longer one is refused, not cut, since the raster would
            // then start somewhere inside it.
            if (extBuf == nullptr || length >= kPrnJsonBufferSize
                || !ReadExactly(file.get(), extBuf, static_cast<std::size_t>(length)))
                return refuse("size isn't right\n", tr("文件头与文件内容不符"));
            taken = length;
        }
        *header = LoadPlainHead(head);
        extLen = taken;
    } else {
        return refuse(nullptr, tr("未知的文件格式"));
    }
    // The combined file takes its rows, colours and line length from these
    // heads: one that announces more raster or a wider image than the file
    // holds would have zeros written for all it lacks, so it is refused.
    const RasterFit fit = CheckRasterFit(file.get(), *header);
    if (fit == RasterFit::PastEnd || fit == RasterFit::Overflow)
        return refuse("size isn't right\n", PrnRasterCutText());
    if (fit != RasterFit::Ok || !LineHoldsWidth(*header))
        return refuse("size isn't right\n", tr("文件头与文件内容不符"));
    return file.release();
}

bool AddTaskDlg::combinePrn(QString& error)
{
    m_combinedPath.clear();
    const QString leftPath = ui->leftFilePathEdit->text();
    const QString rightPath = ui->rightFilePathEdit->text();
    // The operator is told which station still lacks its file.
    if (leftPath.isEmpty() || rightPath.isEmpty()) {
        error = leftPath.isEmpty() && rightPath.isEmpty() ? tr("缺少左工位和右工位文件")
                : leftPath.isEmpty()                       ? tr("缺少左工位文件")
                                                           : tr("缺少右工位文件");
        return false;
    }

    // One buffer serves both JSON blocks; neither is written out.
    std::vector<char> extBuf(kPrnJsonBufferSize, 0);
    int extLen = 0;
    EkMTPrintJobProperty left{};
    EkMTPrintJobProperty right{};
    // A file that cannot be read is named with the reason, so that the
    // operator knows which of the two to choose again.
    QString unread;
    FilePtr leftFile(InitFromFile(leftPath.toLocal8Bit().constData(), &left, extLen, extBuf.data(), &unread));
    if (!leftFile) {
        error = tr("无法读取文件%1：%2").arg(QDir::toNativeSeparators(leftPath), unread);
        return false;
    }
    FilePtr rightFile(InitFromFile(rightPath.toLocal8Bit().constData(), &right, extLen, extBuf.data(), &unread));
    if (!rightFile) {
        error = tr("无法读取文件%1：%2").arg(QDir::toNativeSeparators(rightPath), unread);
        return false;
    }

    if (left.XDPI != right.XDPI || left.YDPI != right.YDPI) {
        error = tr("每个文件的XDPI或YDPI不一致");
        return false;
    }
    if (left.Colors != right.Colors) {
        error = tr("文件颜色数不一致");
        return false;
    }
    // Under eight pixels a line's length cannot tell one bit a pixel from two.
    if (left.Width < 8) {
        error = tr("文件宽度过小");
        return false;
    }
    // The print engine reads a file's bit depth from its line length, so the
    // combined file must be laid out at the depth both stations' lines have:
    // a 1-bit line read at two bits prints half as wide with its pixel pairs
    // taken for drop sizes.
    const int64_t bpp = PixelBits(left);
    if (PixelBits(right) != bpp) {
        error = tr("两个文件的每像素位数不一致");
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
    // Two bits: bytes a line per eight pixels, as the left head gives it;
    // one bit: 0, which the head reads as one bit a pixel.
    combined.Bits = bpp == 2 ? static_cast<uint16_t>(left.BytesPerLine / (left.Width / 8)) : 0;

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
    // Each station's line is copied whole bytes at a time, so the left one
    // starts at the byte that holds its place (spacing + left X), up to a
    // byte's pixels less one before it: so it ends inside the combined
    // width, and no pixel of it lies past what the pass library prints.
    // Bytes a line carries past its image's width are not copied.
    const int64_t leftAt = (spacing + leftX) * bpp / 8;
    const int64_t rightBytes = ImageBytes(right, bpp);
    const int64_t leftBytes = ImageBytes(left, bpp);
    // The right line rounded up to bytes, after its pad rounded up too, can
    // reach into the left line's first byte: they would overlap, so it is
    // refused like any other pair of images too wide for the stations.
    if (leftAt < rightPad + rightBytes) {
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
    // Each input line is read whole and its image bytes placed.
    std::vector<uint8_t> rightLine(right.BytesPerLine);
    std::vector<uint8_t> leftLine(left.BytesPerLine);
    for (int64_t r = 0; r < height && written; ++r) {
        const bool rightRow = rightY <= r && r < rightEnd;
        const bool leftRow = leftY <= r && r < leftEnd;
        for (int c = 0; c < left.Colors && written; ++c) {
            std::fill(line.begin(), line.end(), 0);
            if (rightRow && std::fread(rightLine.data(), 1, rightLine.size(), rightFile.get()) == rightLine.size())
                std::copy_n(rightLine.begin(), rightBytes, line.begin() + rightPad);
            if (leftRow && std::fread(leftLine.data(), 1, leftLine.size(), leftFile.get()) == leftLine.size())
                std::copy_n(leftLine.begin(), leftBytes, line.begin() + leftAt);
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
