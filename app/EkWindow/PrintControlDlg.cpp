#include "PrintControlDlg.h"
#include "ui_PrintControlDlg.h"

#include "EkJobGate.h"
#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "EkParamKept.h"
#include "EkParamBox.h"
#include "EkParamMgr.h"
#include "EkParamSender.h"
#include "EkPrnToRgb.h"
#include "MyLabel.h"
#include "PrintTaskTableDlg.h"
#include "ResultBox.h"
#include "platform/Debugger.h"
#include "platform/DrivePath.h"
#include "platform/FileSave.h"
#include "platform/MessageBox.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QIntValidator>
#include <QListView>
#include <QLocale>
#include <QResizeEvent>
#include <QThread>
#include <QTimer>
#include <QTransform>
#include <QtDebug>

#include <cmath>
#include <filesystem>
#include <system_error>

namespace {

constexpr int kProgressPollMs = 1500;

// The print settings the page shows, each bound to its parameter.
const char* const kShownSettings[] = {"print.dir",         "print.head.sel",     "print.soft.type",
                                      "print.soft.level",  "print.speed",        "print.highpass",
                                      "print.edge.xOffset", "print.edge.yOffset", "soft.custom.percent"};

void About(const QString& title, const QString& text)
{
    plat::showMessageBox(title.toStdString(), text.toStdString(), plat::MessageIcon::Information);
}

void Warn(const QString& title, const QString& text)
{
    plat::showMessageBox(title.toStdString(), text.toStdString(), plat::MessageIcon::Warning);
}

} // namespace

PrintControlDlg::PrintControlDlg(QWidget* parent) : QDialog(parent), ui(new Ui::PrintControlDlg)
{
    ui->setupUi(this);
    // Shown embedded as a page of the main window, never as a window of its own.
    setWindowFlags(Qt::Widget);
    // Without boards the settings stay closed until they were read; under a
    // debugger they can be tried at once.
    ui->setupShowWidget->setEnabled(plat::debuggerAttached());

    m_shownRow = -1;
    m_paramBox = CreateParamBox();
    m_paramBox->BindComboBox("print.dir", ui->printDirComboBox);
    m_paramBox->BindComboBox("print.head.sel", ui->headSelComboBox);
    m_paramBox->BindComboBox("print.soft.type", ui->softTypeComboBox);
    m_paramBox->BindComboBox("print.soft.level", ui->softComboBox);
    m_paramBox->BindComboBox("print.speed", ui->printSpeedComboBox);
    m_paramBox->BindComboBox("print.highpass", ui->highPasscomboBox);
    m_paramBox->BindDoubleSpinBox("print.edge.xOffset", ui->xOffsetDoubleSpinBox);
    m_paramBox->BindDoubleSpinBox("print.edge.yOffset", ui->yOffsetDoubleSpinBox);
    m_paramBox->BindLineEdit("soft.custom.percent", ui->softPercentLineEdit);
    m_paramBox->AddHandler(this, &PrintControlDlg::OnParamsChanged);

    ui->softPercentLineEdit->setValidator(new QIntValidator(0, 300, ui->softPercentLineEdit));

    InitPreviewThread();

    m_taskTable = new PrintTaskTableDlg(this);
    ui->horizontalLayout_7->addWidget(m_taskTable);
    connect(m_taskTable, &PrintTaskTableDlg::notify_TaskChanged, this, &PrintControlDlg::on_TaskChanged);
    connect(m_taskTable, &PrintTaskTableDlg::area_print_signal, this, &PrintControlDlg::areaPrintStart);
    connect(m_taskTable, &PrintTaskTableDlg::tblTaskClickedSignal, this, &PrintControlDlg::tabelTaskItemClicked);
    m_taskTable->InitTables();
    RefreshSettingsState();

    m_progressTimer = new QTimer(this);
    connect(m_progressTimer, &QTimer::timeout, this, &PrintControlDlg::OnTimeOutSlot);
    connect(ui->prnshowlabel, &MyLabel::sendOk, this, &PrintControlDlg::ChangeNewdiagram);
    connect(ui->prnshowlabel, &MyLabel::sendOriginal, this, &PrintControlDlg::ChangeOlddiagram);
    connect(ui->prnshowlabel, &MyLabel::save, this, &PrintControlDlg::Savediagram);
    // The area fields go beneath the preview, not over it.
    ui->leftLayout->addWidget(ui->prnshowlabel->GetFieldsBar());
    m_progressTimer->start(kProgressPollMs);

    m_printingRow = -1;
    ui->singleTaskRadioButton->hide();
    ui->oneButtonRadioButton->hide();
    ui->listOrderRadioButton->hide();
    WriteFlatbedStatus();
}

PrintControlDlg::~PrintControlDlg()
{
    delete m_progressTimer;
    m_progressTimer = nullptr;
    // The box first: no change handler may reach a page being taken apart.
    m_paramBox->RemoveHandler(this, &PrintControlDlg::OnParamsChanged);
    m_paramBox.reset();
    delete m_taskTable;
    m_taskTable = nullptr;
    // The preview thread ends before the widgets it shows pictures in.
    delete m_previewRelay;
    m_previewRelay = nullptr;
    delete ui;
}

void PrintControlDlg::SetPrintTask(EkPrintTask* task)
{
    m_printTask = task;
    m_taskTable->SetPrintTask(task);
}

void PrintControlDlg::SetRipThread(RipDataThread* thread)
{
    m_ripThread = thread;
}

// ---- settings area ---------------------------------------------------------

void PrintControlDlg::OnParamsChanged(void* receiver, EkParam* sender, EkVariant oldValue)
{
    static_cast<PrintControlDlg*>(receiver)->on_EkParamsValueChanged(sender, oldValue);
}

void PrintControlDlg::on_EkParamsValueChanged(EkParam* Sender, EkVariant oldParamVal)
{
    if (Sender == nullptr)
        return;
    const std::string& uid = Sender->GetUid();
    // With one head per board the selection is forced, not edited.
    if (GetParamInt("curr.board.head.count") == 1 && uid == "print.head.sel")
        return;
    const auto pending = m_pendingEdits.find(uid);
    if (pending != m_pendingEdits.end()) {
        if (Sender->GetValue() == pending->second)
            m_pendingEdits.erase(pending);
        RefreshSettingsState();
        return;
    }
    m_pendingEdits.emplace(uid, oldParamVal);
    RefreshSettingsState();
}

void PrintControlDlg::RefreshHeadSelection()
{
    const int heads = GetParamInt("curr.board.head.count");
    // A head the board does not carry is not offered: the engine would
    // print with every head for it.
    if (auto* list = qobject_cast<QListView*>(ui->headSelComboBox->view())) {
        for (int i = 0; i < ui->headSelComboBox->count(); ++i) {
            const unsigned mask = ui->headSelComboBox->itemData(i).toUInt();
            list->setRowHidden(i, heads >= 2 && heads < 32 && (mask >> heads) != 0);
        }
    }
    const bool oneHead = heads == 1;
    ui->headSelComboBox->setEnabled(!oneHead);
    if (oneHead)
        SetParamValue("print.head.sel", QVariant(2));
}

void PrintControlDlg::RefreshSettingsState()
{
    const bool pending = !m_pendingEdits.empty();
    ui->saveBtn->setVisible(pending);
    ui->undoBtn->setVisible(pending);
    RefreshHeadSelection();
    RefreshConfig();
}

void PrintControlDlg::refreshSlot(int)
{
    RefreshHeadSelection();
}

void PrintControlDlg::RefreshConfig()
{
    const int config = GetParamInt("print.config");
    if (config == 7 || config == 13) {
        ui->headSelComboBox->setCurrentIndex(0);
        ui->headSelComboBox->setEnabled(false);
    } else {
        // A board with one head keeps its forced selection.
        ui->headSelComboBox->setEnabled(GetParamInt("curr.board.head.count") != 1);
    }

    const bool customPercent = GetParamInt("print.soft.type") == 3;
    ui->softPercentLabel->setVisible(customPercent);
    ui->softPercentLineEdit->setVisible(customPercent);
    ui->softUnitLabel->setVisible(customPercent);
    ui->softSwitchLabel->setVisible(!customPercent);
    ui->softComboBox->setVisible(!customPercent);

    const int machineType = GetTempParamInt("tmp.machine.type");
    m_taskTable->SetFlatbedStatusVisible(machineType == 3);
    m_taskTable->SetPlatformSetVisible(machineType == 3 && GetParamInt("flatbed.mode") == 2);
}

void PrintControlDlg::ClearPendingEdits()
{
    m_pendingEdits.clear();
    RefreshSettingsState();
}

void PrintControlDlg::ApplyUIStatus(int status)
{
    if (status == 0)
        ui->setupShowWidget->setEnabled(true);
    else if (status >= 1 && status <= 3)
        ui->setupShowWidget->setEnabled(false);
}

void PrintControlDlg::curSettingValueChange() {}

void PrintControlDlg::on_saveBtn_clicked()
{
    ui->saveBtn->show();
    if (EkJobGate::RefuseWhileJobActive("print settings save"))
        return;
    if (!EkParamSender::SendCommand("PrintParams.Write.Send", "PrintParams.Write.Recv", 0)) {
        ShowResultBox(this, false, tr("保存参数失败"));
        return;
    }
    if (!EkParamSender::SendCommand("AlignParams.Write.Send", "AlignParams.Write.Recv", 0)) {
        ShowResultBox(this, false, tr("保存参数失败%1").arg(1));
        return;
    }
    // The page's settings that no board holds (the feathering, 高增量) are
    // kept by the console; a file that refuses them puts them back as it
    // holds them, while the pending edits still name them.
    QString notKept;
    const bool kept = ekkept::Keep([this](const std::string& uid) { return m_paramBox->IsWatched(uid); }, &notKept);
    ClearPendingEdits();
    if (!kept)
        ShowResultBox(this, false, notKept);
}

void PrintControlDlg::ForgetPrinterParams()
{
    // The settings the console keeps itself came from no board: they go back
    // to what its file holds, as the last save left them and as the next
    // start reads them (an edit never saved goes with the connection).
    for (const auto& value : m_unreadValues)
        SetParamValue(value.first.c_str(),
                      ekkept::IsKept(value.first) ? ekkept::StoredValue(value.first) : value.second);
    // Nothing here is an edit of the operator's.
    ClearPendingEdits();
}

void PrintControlDlg::on_undoBtn_clicked()
{
    // Each restore comes back through on_EkParamsValueChanged, which drops
    // its entry: work on a copy.
    const auto edits = m_pendingEdits;
    for (const auto& edit : edits)
        SetParamValue(edit.first.c_str(), edit.second);
}

void PrintControlDlg::ReadPrinterParams()
{
    if (m_unreadValues.empty())
        for (const char* uid : kShownSettings)
            if (HasParam(uid))
                m_unreadValues[uid] = GetParamValue(uid);
    const bool noBoard = GetTempParamInt("debug.flag.no-board") == 1;
    const char* const pairs[][2] = {{"PrintParams.Read.Send", "PrintParams.Read.Recv"},
                                    {"AdvParams.Read.Send", "AdvParams.Read.Recv"},
                                    {"AlignParams.Read.Send", "AlignParams.Read.Recv"}};
    for (const auto& pair : pairs) {
        if (EkParamSender::SendCommand(pair[0], pair[1], 0))
            continue;
        if (!noBoard) {
            ShowResultBox(this, false, tr("读取配置失败"));
            return;
        }
        break;
    }
    const int flatbeds = GetTempParamInt("flatbed.count");
    for (int i = 1; i < flatbeds; ++i) {
        g_paramMgr.CloneBox(i);
        if (!EkParamSender::SendCommand("AlignParams.Read.Send", "AlignParams.Read.Recv", i) && !noBoard) {
            About(tr("台板%1").arg(i + 1), tr("读取配置失败"));
            return;
        }
    }
    ui->setupShowWidget->setEnabled(true);
    m_pendingEdits.clear();
    RefreshSettingsState();
}

// ---- flatbed status line -------------------------------------------------

void PrintControlDlg::SetFlatbedReadyText(const QString& text)
{
    m_readyText = text;
    WriteFlatbedStatus();
}

void PrintControlDlg::SetStatusHint(const QString& text)
{
    m_statusHint = text.isEmpty() ? QString() : QString(" (%1)").arg(text);
    WriteFlatbedStatus();
}

void PrintControlDlg::WriteFlatbedStatus()
{
    m_taskTable->SetFlatbedStatusText(QString("%1 %2").arg(m_readyText, m_statusHint));
}

// ---- selected task ---------------------------------------------------------

void PrintControlDlg::OpenAddTask()
{
    m_taskTable->on_tbtnAddTask_clicked();
}

void PrintControlDlg::on_TaskChanged(PrintTaskItem* task, int row, bool reflash)
{
    if (task == nullptr)
        return;
    qWarning("RIP row (%d  %d)", row, m_shownRow);
    if (row == m_shownRow && !reflash)
        return;
    m_shownRow = row;
    MyLabel* label = ui->prnshowlabel;
    if (label->GetMode() != MyLabel::Idle)
        label->NoSlot();

    const QString path = QString::fromStdString(task->FilePath);
    const qint64 size = QFileInfo(path).size();
    ui->filepathlabel->setText(path);
    ui->colorslabel->setText(QString::number(task->Colors));
    ui->resolutionlabel->setText(QString::number(task->XDPI) + " X " + QString::number(task->YDPI));
    ui->widthlabel->setText(PrintTaskTableDlg::SizeMmText(task->WidthMm));
    ui->heightlabel->setText(PrintTaskTableDlg::SizeMmText(task->HeightMm));
    // The bytes grouped by thousands ("432,048"), as every language of the
    // console writes them; the system's locale is not the console's.
    const QString bytes = QLocale(QLocale::English, QLocale::UnitedStates).toString(size);
    ui->sizelabel->setText(
        tr("%1MB(%2%3)").arg(QString::number(size / 1048576.0, 'f', 2)).arg(bytes).arg(tr("字节")));
    ui->countlabel->setText(QString::number(task->Count));

    m_previewRelay->m_path = path;
    label->SetFileName(path);
    const QString previewName = QFileInfo(PreviewPngPath(path)).fileName();
    const QFileInfoList cached = QDir(kPreviewFolder).entryInfoList(QDir::Files);
    bool shown = false;
    for (const QFileInfo& file : cached) {
        if (file.fileName() != previewName)
            continue;
        // A picture kept for this path shows another file when the path
        // has been written since (a merge or an area file saved under the
        // same name).
        const QString png = PreviewPngPath(path);
        if (!PreviewIsCurrent(png, path))
            break;
        ShowPixmap(QImage(png));
        m_previewPngPath = png;
        shown = true;
        break;
    }
    if (!shown)
        RequestPreview(path);
    SetTempParamValue("tmp.print.xdpi", QVariant(task->XDPI));
}

void PrintControlDlg::tabelTaskItemClicked(int row)
{
    MyLabel* label = ui->prnshowlabel;
    if (label->GetMode() != MyLabel::Idle)
        label->NoSlot();
    label->SetViewSize(label->width(), label->height());
    const QString path = m_taskTable->GetSelectedFilePath();
    m_previewRelay->m_path = path;
    label->SetFileName(path);
    RequestPreview(path);
    m_shownRow = row;
}

// ---- area print ------------------------------------------------------------

void PrintControlDlg::areaPrintStart()
{
    ui->prnshowlabel->start();
}

void PrintControlDlg::ChangeNewdiagram()
{
    RequestPreview(QString::fromStdString(plat::mapDrivePath(MyLabel::kAreaFile)));
}

void PrintControlDlg::ChangeOlddiagram()
{
    RequestPreview(ui->prnshowlabel->GetFileName());
}

void PrintControlDlg::Savediagram(QString FileName)
{
    const QString suffix = QFileInfo(FileName).suffix().toLower();
    if (suffix == QLatin1String("prn") || suffix == QLatin1String("prt"))
        m_taskTable->AddTaskFile(FileName);
}

// ---- preview ---------------------------------------------------------------

QString PrintControlDlg::PreviewPngPath(const QString& prnPath)
{
    const QByteArray digest = QCryptographicHash::hash(prnPath.toUtf8(), QCryptographicHash::Md5).toHex();
    return QString("%1/%2_%3.png").arg(kPreviewFolder, QFileInfo(prnPath).baseName(), QString::fromLatin1(digest));
}

bool PrintControlDlg::PreviewIsCurrent(const QString& png, const QString& prnPath)
{
    // ShowPreview gives each kept picture the write time of its PRN file.
    std::error_code pngError;
    std::error_code prnError;
    const auto pngTime = std::filesystem::last_write_time(png.toLocal8Bit().toStdString(), pngError);
    const auto prnTime = std::filesystem::last_write_time(prnPath.toLocal8Bit().toStdString(), prnError);
    return !pngError && !prnError && pngTime == prnTime;
}

void PrintControlDlg::InitPreviewThread()
{
    // Previews are kept for one run only: the files of the last run go.
    const std::filesystem::path folder(kPreviewFolder);
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            std::error_code entryError;
            if (!std::filesystem::is_directory(entry.symlink_status(entryError)))
                std::filesystem::remove(entry.path(), entryError);
        }
    } else if (!QDir().mkdir("prntobmpfile")) {
        Warn(tr("警告"), tr("新建prn转pic文件夹失败，无法进行预览窗口显示"));
    }

    m_previewRelay = new EkPrnToRgb(this);
    m_previewRelay->m_thread = new QThread;
    m_previewRelay->m_worker = new EkPrnToBmp;
    // Each request is noted as it is made, before it is queued: the worker
    // gives up a request for another file that waits or is under way, so
    // the newest selection is never kept waiting behind an older one.
    EkPrnToBmp* worker = m_previewRelay->m_worker;
    connect(
        m_previewRelay, &EkPrnToRgb::ToThread, m_previewRelay,
        [worker](const QString& path) { worker->NoteRequest(path); }, Qt::DirectConnection);
    connect(m_previewRelay, SIGNAL(ToThread(QString)), m_previewRelay->m_worker, SLOT(readPrn(QString)));
    // A picture is turned and kept on the preview thread, as the worker
    // hands it over and before its next request: the window goes on
    // answering meanwhile, and pictures and errors reach the page in the
    // order they were made.
    EkPrnToRgb* relay = m_previewRelay;
    connect(
        m_previewRelay->m_worker, &EkPrnToBmp::getPic, m_previewRelay->m_worker,
        [relay](QImage pic, QString fileName) {
            const QImage turned = KeepPreview(pic, fileName);
            QMetaObject::invokeMethod(relay, "onGetPic", Qt::QueuedConnection, Q_ARG(QImage, turned),
                                      Q_ARG(QString, fileName));
        },
        Qt::DirectConnection);
    connect(m_previewRelay->m_worker, SIGNAL(erroCode(QString)), m_previewRelay, SLOT(onErroCode(QString)));
    connect(m_previewRelay->m_worker, SIGNAL(dropped(QString)), m_previewRelay, SLOT(onDropped(QString)));
    m_previewRelay->m_worker->moveToThread(m_previewRelay->m_thread);
    m_previewRelay->m_thread->start();

    connect(m_previewRelay, &EkPrnToRgb::gotPic, this, [this](QImage pic, QString fileName) {
        if (!m_previewAsked.empty())
            m_previewAsked.pop_front();
        ShowPreview(pic, fileName);
    });
    connect(m_previewRelay, &EkPrnToRgb::gotErroCode, this, [this](QString message) { OnPreviewError(message); });
    connect(m_previewRelay, &EkPrnToRgb::gotDropped, this, [this] {
        if (!m_previewAsked.empty())
            m_previewAsked.pop_front();
    });
}

void PrintControlDlg::RequestPreview(const QString& path)
{
    m_previewAsked.push_back(path);
    m_previewRelay->m_path = path;
    // The picture on show is another file's, or this file's before it was
    // written anew: beside the name and details of the file asked for it
    // would pass for its picture. The label stays empty until that picture
    // comes.
    m_previewPngPath.clear();
    ui->prnshowlabel->clear();
    update();
    emit m_previewRelay->ToThread(path);
}

void PrintControlDlg::OnPreviewError(const QString& message)
{
    QString path;
    if (!m_previewAsked.empty()) {
        path = m_previewAsked.front();
        m_previewAsked.pop_front();
    }
    // The picture on show is the file shown before: beside this file's path
    // and details it would pass for this one. The label goes empty, also
    // when the failure was told before.
    if (IsShownPreviewPath(path)) {
        m_previewPngPath.clear();
        ui->prnshowlabel->clear();
        update();
    }
    // Told once per file as it is on disk: a file written anew that fails
    // again is told again.
    const QFileInfo file(path);
    const std::string key = QString("%1|%2|%3|%4")
                                .arg(path)
                                .arg(file.exists() ? file.lastModified().toMSecsSinceEpoch() : -1)
                                .arg(file.exists() ? file.size() : -1)
                                .arg(message)
                                .toStdString();
    if (!m_previewErrorsTold.insert(key).second)
        return;
    // A failure like the console's others: under their title, in a box that
    // belongs to this window.
    ShowResultBox(this, false, message);
}

bool PrintControlDlg::IsShownPreviewPath(const QString& path) const
{
    return path == m_taskTable->GetSelectedFilePath()
           || path == QString::fromStdString(plat::mapDrivePath(MyLabel::kAreaFile));
}

QImage PrintControlDlg::KeepPreview(const QImage& picture, const QString& path)
{
    const QImage turned = picture.transformed(QTransform().rotate(180), Qt::SmoothTransformation);
    // Replaced whole: the window's thread may be reading the picture kept
    // before under the same name.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    const QString png = PreviewPngPath(path);
    if (buffer.open(QIODevice::WriteOnly) && turned.save(&buffer, "PNG")
        && plat::replaceFile(png.toLocal8Bit().toStdString(), bytes.constData(), static_cast<size_t>(bytes.size())))
        EkPrnToBmp::CopyLastWriteTime(path, png);
    return turned;
}

void PrintControlDlg::ShowPreview(QImage image, QString path)
{
    MyLabel* label = ui->prnshowlabel;
    label->SetViewSize(label->width(), label->height());
    // A picture of a file no longer selected is kept, not shown.
    if (IsShownPreviewPath(path)) {
        m_previewPngPath = PreviewPngPath(path);
        ShowPixmap(image);
    }
}

void PrintControlDlg::ShowPixmap(const QImage& image)
{
    MyLabel* label = ui->prnshowlabel;
    QPixmap pixmap = QPixmap::fromImage(image);
    resizePixmap(pixmap, label->size());
    label->clear();
    label->setPixmap(pixmap);
    label->setScaledContents(false);
    update();
}

void PrintControlDlg::resizePixmap(QPixmap& pixmap, QSize size)
{
    if (pixmap.isNull() || pixmap.width() <= 0 || pixmap.height() <= 0)
        return;
    const QSize original = pixmap.size();
    const double factor = std::min(static_cast<double>(size.height()) / pixmap.height(),
                                   static_cast<double>(size.width()) / pixmap.width());
    // A thin picture keeps at least a pixel across: rounded to none it
    // would not be shown at all. The target already has the picture's
    // aspect; fitting it again would round the thin side to none.
    const QSize target(std::max(1, static_cast<int>(std::floor(pixmap.width() * factor + 0.5))),
                       std::max(1, static_cast<int>(std::floor(pixmap.height() * factor + 0.5))));
    pixmap = pixmap.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    qDebug() << "resizePixmap:scaleFactor=" << factor << "originalSize:" << original << "showSize:" << size;
}

void PrintControlDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    MyLabel* label = ui->prnshowlabel;
    // The layout has already given the label its new size. The area
    // selection measures against the label's size: a selection made after
    // the resize must not use the size of the last preview.
    label->SetViewSize(label->width(), label->height());
    ShowPixmap(m_previewPngPath.isEmpty() ? QImage() : QImage(m_previewPngPath));
}

// ---- print progress ---------------------------------------------------------

void PrintControlDlg::ProgressSlot(int value)
{
    ui->TaskProgressBar->setValue(value);
}

void PrintControlDlg::StartPrintBtn() {}
void PrintControlDlg::PausePrintBtn() {}
void PrintControlDlg::ContinuePrintBtn() {}
