/*
 * Lets the user select a rectangle on a preview, by mouse or by typing millimetres, and cuts that
 * area of a raster print file into a separate crop file. start() reads the source head and arms
 * the menu; the next paint selects the whole view and enters Editing, where the mouse handlers and
 * the fields change m_selection. Confirming reads the head again, derives the crop's head, copies
 * the rows and emits sendOk; saving copies the crop file elsewhere. m_mode decides which handlers
 * act, and SetViewSize() should come first, as the selection is measured against that size.
 */
#include "MyLabel.h"

#include "AddTaskDlg.h"
#include "ResultBox.h"
#include "platform/DrivePath.h"
#include "platform/FileSave.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QResizeEvent>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kHandle = 6;    // corner handles
constexpr int kEdge = 5;      // edge handles

// The text is passed as an argument to "%s", so percent signs in a path or system message are not
// read as format codes.
void LogLine(const char* text)
{
    QMessageLogger("EkWindow/MyLabel", 0, nullptr).debug("%s", text);
}

// The one place that resolves the crop file's path. YesSlot writes the file and SaveSlot later
// reads it, so both must get the same path from here.
std::string AreaFilePath()
{
    return plat::mapDrivePath(MyLabel::kAreaFile);
}

void ShowError(const QString& text)
{
    plat::showMessageBox(MyLabel::tr("错误信息").toStdString(), text.toStdString(), plat::MessageIcon::Critical);
}

// A crop file that could not be written, under the failures' title.
void ShowSaveFailure()
{
    plat::showMessageBox(WarningTitle().toStdString(), MyLabel::tr("保存失败").toStdString(),
                         plat::MessageIcon::Warning);
}

// Copies the crop file to `name`: its head, then whole rows (all colour
// lines of a row) until the file ends. The copy is written beside `name`
// and renamed over it only once every byte reached the disk, so a full disk
// leaves a file that was there whole. False when anything failed.
bool CopyAreaFileTo(const QString& name)
{
    QFile source(QString::fromStdString(AreaFilePath()));
    if (!source.open(QIODevice::ReadOnly)) {
        LogLine("can't open file\n");
        return false;
    }
    plat::FileReplacement target(name.toLocal8Bit().toStdString());
    uint8_t bytes[kPrnHeadSize];
    // A file too short for a whole head is refused; returning before the commit leaves an existing
    // `name` untouched.
    if (source.read(reinterpret_cast<char*>(bytes), sizeof bytes) != sizeof bytes || !target.write(bytes, sizeof bytes))
        return false;
    const tagMTPrintJobProperty crop = LoadPlainHead(bytes);
    // One row is a line for each colour: 904 bytes and 4 colours make 3616. The product is taken
    // in 64 bits so that it cannot overflow, and it is at least 1 because a read of zero bytes
    // would look like the end of the file.
    const qint64 rowBytes = std::max<qint64>(1, qint64(crop.BytesPerLine) * std::max<uint16_t>(1, crop.Colors));
    std::vector<char> row(static_cast<size_t>(rowBytes));
    qint64 got = 0;
    // The last read may return less than a row, so only the bytes received are written.
    while ((got = source.read(row.data(), rowBytes)) > 0) {
        if (!target.write(row.data(), static_cast<size_t>(got)))
            break;
    }
    std::string why;
    // A negative count means the read failed. After a failed write the count is still positive, so
    // that failure counts only through commit() returning false.
    if (got < 0 || !target.commit(&why)) {
        LogLine(("can't fwrite file " + why).c_str());
        return false;
    }
    return true;
}

} // namespace

MyLabel::MyLabel(QWidget* parent) : QLabel(parent)
{
    // The fields sit in a bar of their own that the page places beneath the
    // preview; they keep their room while hidden, so the preview's size does
    // not change when a selection starts or ends.
    m_fieldsBar = new QWidget(this);
    m_fieldsBar->setObjectName("areaFieldsBar");
    auto* grid = new QGridLayout(m_fieldsBar);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(1);

    // Pointers to the four members let one loop build every field; an index means the same field
    // in all the arrays here.
    QLineEdit** edits[4] = {&m_xEdit, &m_yEdit, &m_wEdit, &m_hEdit};
    const char* names[4] = {"areaXEdit", "areaYEdit", "areaWEdit", "areaHEdit"};
    const char* axes[4] = {"X:", "Y:", "W:", "H:"};
    // W and H above X and Y, as the fields were always shown.
    const int rows[4] = {1, 1, 0, 0};
    // Each field takes three columns, for axis letter, edit and unit: 0 to 2 on the left and 4 to
    // 6 on the right. Column 3 is the gap between them, and column 7 takes the spare width.
    const int columns[4] = {0, 4, 0, 4};
    for (int i = 0; i < 4; ++i) {
        auto* edit = new QLineEdit(m_fieldsBar);
        edit->setObjectName(names[i]);
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000.0")) + 10);
        // Return in any one field applies all four values together.
        connect(edit, &QLineEdit::returnPressed, this, &MyLabel::savexinfo);
        *edits[i] = edit;
        m_axisLabels[i] = new QLabel(QString::fromLatin1(axes[i]), m_fieldsBar);
        m_unitLabels[i] = new QLabel(tr("mm"), m_fieldsBar);
        grid->addWidget(m_axisLabels[i], rows[i], columns[i]);
        grid->addWidget(edit, rows[i], columns[i] + 1);
        grid->addWidget(m_unitLabels[i], rows[i], columns[i] + 2);
        for (QWidget* widget : {static_cast<QWidget*>(edit), static_cast<QWidget*>(m_axisLabels[i]),
                                static_cast<QWidget*>(m_unitLabels[i])}) {
            QSizePolicy policy = widget->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            widget->setSizePolicy(policy);
            widget->hide();
        }
    }
    grid->setColumnMinimumWidth(3, 12);
    grid->setColumnStretch(7, 1);
}

MyLabel::~MyLabel() = default;

// Sets the pixel area the selection is limited to and converted from. A selection already made is
// not rescaled to the new size.
void MyLabel::SetViewSize(int width, int height)
{
    m_viewWidth = width;
    m_viewHeight = height;
}

void MyLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // Until a page lays the bar out, it waits just below the label's edge,
    // out of the selection's way.
    if (m_fieldsBar->parentWidget() == this)
        m_fieldsBar->setGeometry(0, height(), width(), m_fieldsBar->sizeHint().height());
}

// Returns the open file, which exchangefile() goes on reading as raster from its current position,
// so nothing may be read from it in between. On failure it shows the reason, returns null and
// leaves *head unchanged.
MyLabel::FilePtr MyLabel::InitFromFile(const QString& path, tagMTPrintJobProperty* head)
{
    // The add-task dialog's reader takes every head the task store, the
    // preview and the print engine take (the JSON-extended one too), and
    // refuses a head that announces more raster or a wider image than the
    // file holds, which the crop would size its lines and rows from.
    std::vector<char> json(kPrnJsonBufferSize, 0);
    int jsonSize = 0;
    QString why;
    tagMTPrintJobProperty job{};
    FilePtr file(AddTaskDlg::InitFromFile(path.toLocal8Bit().constData(), &job, jsonSize, json.data(), &why));
    if (!file) {
        plat::showMessageBox(TipTitle().toStdString(),
                             tr("无法读取文件%1：%2").arg(QDir::toNativeSeparators(path), why).toStdString(),
                             plat::MessageIcon::Warning);
        return nullptr;
    }
    // The crop copies the raster only; its JSON text stays behind, so its
    // head is a plain one.
    if (job.Signature == kPrnSignatureJson)
        job.Signature = kPrnSignaturePlain;
    *head = job;
    return file;
}

// Corners are tested before edges and edges before the inside, since the zones overlap and the
// first match wins. For a selection at (100,100) sized 200 by 150, (103,104) is TopLeft although
// it also lies on the top edge, (297,180) is RightEdge and (200,180) is Inside. R and B are
// position plus size, one more than QRect's own right() and bottom().
MyLabel::Zone MyLabel::HitTest(const QRect& s, const QPoint& point)
{
    const int a = point.x();
    const int b = point.y();
    const int L = s.x();
    const int T = s.y();
    const int R = s.x() + s.width();
    const int B = s.y() + s.height();
    if (L <= a && a <= L + kHandle && T <= b && b <= T + kHandle)
        return TopLeft;
    if (R - kHandle <= a && a < R && T <= b && b <= T + kHandle)
        return TopRight;
    if (L <= a && a <= L + kHandle && B - kHandle <= b && b <= B)
        return BottomLeft;
    if (R - kHandle <= a && a < R && B - kHandle <= b && b <= B)
        return BottomRight;
    if (R - kEdge <= a && a <= R && T <= b && b <= B)
        return RightEdge;
    if (T <= b && b <= T + kEdge && L <= a && a <= R)
        return TopEdge;
    if (B - kEdge <= b && b <= B && L <= a && a <= R)
        return BottomEdge;
    if (L <= a && a <= L + kEdge && T <= b && b <= B)
        return LeftEdge;
    if (L <= a && a <= R && T <= b && b <= B)
        return Inside;
    return Outside;
}

// A byte holds four dots, and a line is padded up to a multiple of 8 bytes: 1001 dots give 250
// bytes, padded to 256.
uint32_t MyLabel::CropBytesPerLine(uint32_t width)
{
    return (width / 4 + 7) / 8 * 8;
}

void MyLabel::MakeMenu()
{
    // The actions are children of the menu and go with it, so all four pointers must be set again
    // below.
    delete m_menu;
    m_menu = new QMenu(this);
    m_yesAction = new QAction(tr("确认"), m_menu);
    m_noAction = new QAction(tr("取消"), m_menu);
    m_originalAction = new QAction(tr("原图"), m_menu);
    // Created but not added to the menu: YesSlot adds it, as there is nothing to save before a
    // confirmation.
    m_saveAction = new QAction(tr("另存为"), m_menu);
    connect(m_yesAction, &QAction::triggered, this, &MyLabel::YesSlot);
    connect(m_noAction, &QAction::triggered, this, &MyLabel::NoSlot);
    connect(m_originalAction, &QAction::triggered, this, &MyLabel::OriginalSlot);
    connect(m_saveAction, &QAction::triggered, this, &MyLabel::SaveSlot);
    m_menu->addAction(m_yesAction);
    m_menu->addAction(m_noAction);
    m_menu->addAction(m_originalAction);
}

void MyLabel::start()
{
    // Without tracking, move events arrive only while a button is held, and the cursor could not
    // show the zone under the mouse.
    setMouseTracking(true);
    setCursor(Qt::ClosedHandCursor);
    // A second start while editing must not throw away the current selection.
    if (m_FileName.isEmpty() || m_mode == Editing)
        return;
    // A head that cannot be read now would leave the selection working on
    // the previous file's dimensions.
    tagMTPrintJobProperty head{};
    if (!InitFromFile(m_FileName, &head))
        return;
    m_sourceHead = head;
    m_menuArmed = true;
    MakeMenu();
    // Only mode 4 holds a confirmed crop.
    m_flagok = 0;
    // Starting lasts only until the next paint, which creates the selection and moves on to
    // Editing.
    m_mode = Starting;
    update();
}

// Converts view pixels to millimetres by way of whole dots: with a view of 500, an image 7200 dots
// wide and 720 dpi, pixel 125 is dot 1800, which is 63.5 mm. It serves widths as well as
// positions, and gives 0 where a division by zero would follow.
double MyLabel::XMm(int x) const
{
    if (m_viewWidth <= 0 || m_sourceHead.XDPI == 0)
        return 0;
    return std::floor(static_cast<double>(x) / m_viewWidth * m_sourceHead.Width) * 25.4 / m_sourceHead.XDPI;
}

// The vertical counterpart, with its own resolution because XDPI and YDPI may differ.
double MyLabel::YMm(int y) const
{
    if (m_viewHeight <= 0 || m_sourceHead.YDPI == 0)
        return 0;
    return std::floor(static_cast<double>(y) / m_viewHeight * m_sourceHead.Height) * 25.4 / m_sourceHead.YDPI;
}

void MyLabel::ShowSelectionInEdits(bool positionOnly)
{
    m_xEdit->setText(QString::number(XMm(m_selection.x()), 'f', 1));
    m_yEdit->setText(QString::number(YMm(m_selection.y()), 'f', 1));
    // Moving does not change the size, so W and H keep their text, including anything typed but
    // not yet applied.
    if (positionOnly)
        return;
    m_wEdit->setText(QString::number(XMm(m_selection.width()), 'f', 1));
    m_hEdit->setText(QString::number(YMm(m_selection.height()), 'f', 1));
}

void MyLabel::SetEditsVisible(bool visible)
{
    for (QLineEdit* edit : {m_xEdit, m_yEdit, m_wEdit, m_hEdit})
        edit->setVisible(visible);
    for (QLabel* label : m_unitLabels)
        label->setVisible(visible);
    for (QLabel* label : m_axisLabels)
        label->setVisible(visible);
}

// While a button is held, positions beyond the label still arrive, so a drag can leave the view.
// With a view of 500, a selection from 450 to 530 is cut to a width of 50.
void MyLabel::ClampSelection()
{
    const QRect view(0, 0, m_viewWidth, m_viewHeight);
    m_selection = m_selection.normalized() & view;
}

void MyLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    QPainter painter(this);
    switch (m_mode) {
    case Starting: {
        // Falls back to the label's own size while no view size is set.
        m_selection = QRect(0, 0, m_viewWidth > 0 ? m_viewWidth : width(), m_viewHeight > 0 ? m_viewHeight : height());
        painter.setPen(QPen(Qt::red, 10));
        painter.drawRect(m_selection);
        for (QLineEdit* edit : {m_xEdit, m_yEdit, m_wEdit, m_hEdit})
            edit->clear();
        SetEditsVisible(true);
        // The mode moves on inside the paint, so this branch runs once for each start; the next
        // paint draws the thin frame and enables the fields.
        m_mode = Editing;
        break;
    }
    case Editing: {
        // setX and setY keep the opposite edge in place: x = -5 with a width of 100 becomes x = 0
        // with a width of 95.
        if (m_selection.x() < 0)
            m_selection.setX(0);
        if (m_selection.y() < 0)
            m_selection.setY(0);
        if (m_selection.width() > m_viewWidth)
            m_selection.setWidth(m_viewWidth);
        if (m_selection.height() > m_viewHeight)
            m_selection.setHeight(m_viewHeight);
        painter.setPen(QPen(QBrush(Qt::red), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawRect(m_selection);
        for (QLineEdit* edit : {m_xEdit, m_yEdit, m_wEdit, m_hEdit})
            edit->setEnabled(true);
        SetEditsVisible(true);
        break;
    }
    // No frame is drawn over a confirmed crop, and the locked fields go on showing its values.
    case Confirmed:
        for (QLineEdit* edit : {m_xEdit, m_yEdit, m_wEdit, m_hEdit})
            edit->setEnabled(false);
        break;
    case Cancelled:
        SetEditsVisible(false);
        break;
    default:
        break;
    }
}

void MyLabel::SetCursorFor(Zone zone)
{
    switch (zone) {
    case TopLeft:
    case BottomRight:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case TopRight:
    case BottomLeft:
        setCursor(Qt::SizeBDiagCursor);
        break;
    case RightEdge:
    case LeftEdge:
        setCursor(Qt::SizeHorCursor);
        break;
    case TopEdge:
    case BottomEdge:
        setCursor(Qt::SizeVerCursor);
        break;
    case Inside:
        setCursor(Qt::OpenHandCursor);
        break;
    case Outside:
        setCursor(Qt::ArrowCursor);
        break;
    }
}

void MyLabel::mousePressEvent(QMouseEvent* event)
{
    // The menu stays reachable after a confirmation: "原图", "取消" and
    // "另存为" are how a confirmed crop is left or saved.
    if (event->button() == Qt::RightButton && m_menuArmed && m_menu != nullptr) {
        // exec() runs its own event loop, so the chosen slot may already have changed m_mode when
        // it returns; nothing after it should rely on the earlier mode.
        m_menu->exec(event->globalPos());
        return;
    }
    if (m_mode != Editing) {
        QLabel::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::RightButton)
        return;
    if (event->button() != Qt::LeftButton)
        return;
    m_pressPoint = event->pos();
    // Moves are worked out from the press point and this copy, not from the previous event, so a
    // drag that ran into a limit lines up with the mouse again once it comes back.
    m_pressSelection = m_selection;
    const Zone zone = HitTest(m_selection, event->pos());
    if (zone == Inside) {
        m_moving = true;
        setCursor(Qt::ClosedHandCursor);
    } else if (zone == Outside) {
        m_drawing = true;
        setCursor(Qt::ArrowCursor);
    } else {
        m_resizing = true;
        m_handle = zone;
    }
}

void MyLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (m_mode != Editing) {
        QLabel::mouseMoveEvent(event);
        return;
    }
    const QPoint pos = event->pos();
    if (m_moving) {
        const QPoint delta = pos - m_pressPoint;
        const int x = m_pressSelection.x() + delta.x();
        const int y = m_pressSelection.y() + delta.y();
        // Each axis is checked by itself, so a selection stopped at one border still slides along
        // it. With a view of 500 and a width of 100, x can reach 399; a step beyond that is
        // ignored, not shortened.
        if (x >= 0 && x + m_selection.width() < m_viewWidth)
            m_selection.moveLeft(x);
        if (y >= 0 && y + m_selection.height() < m_viewHeight)
            m_selection.moveTop(y);
        ShowSelectionInEdits(true);
        update();
    } else if (m_resizing) {
        int L = m_pressSelection.x();
        int T = m_pressSelection.y();
        int R = L + m_pressSelection.width();
        int B = T + m_pressSelection.height();
        switch (m_handle) {
        case TopLeft: L = pos.x(); T = pos.y(); break;
        case TopRight: R = pos.x(); T = pos.y(); break;
        case BottomLeft: L = pos.x(); B = pos.y(); break;
        case BottomRight: R = pos.x(); B = pos.y(); break;
        case RightEdge: R = pos.x(); break;
        case LeftEdge: L = pos.x(); break;
        case TopEdge: T = pos.y(); break;
        case BottomEdge: B = pos.y(); break;
        default: break;
        }
        // An edge dragged past the opposite one turns the rectangle over instead of giving it a
        // negative size: a left edge pulled from 100 to 350 with the right at 300 gives x = 300
        // and a width of 50.
        m_selection = QRect(QPoint(std::min(L, R), std::min(T, B)), QSize(std::abs(R - L), std::abs(B - T)));
        ClampSelection();
        ShowSelectionInEdits(false);
        update();
    } else if (m_drawing) {
        const QPoint a = m_pressPoint;
        m_selection = QRect(QPoint(std::min(a.x(), pos.x()), std::min(a.y(), pos.y())),
                            QSize(std::abs(pos.x() - a.x()), std::abs(pos.y() - a.y())));
        ClampSelection();
        ShowSelectionInEdits(false);
        update();
    } else {
        // No drag is under way, so only the cursor follows the zone under the mouse.
        SetCursorFor(HitTest(m_selection, pos));
    }
}

void MyLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_mode != Editing) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    // Must run before the flags are cleared, as m_moving chooses the cursor.
    if (HitTest(m_selection, event->pos()) == Inside)
        setCursor(m_moving ? Qt::OpenHandCursor : Qt::ArrowCursor);
    m_moving = m_drawing = m_resizing = false;
    m_handle = Outside;
}

void MyLabel::ResetEditTo(QLineEdit* edit, double mm)
{
    edit->setText(QString::number(mm, 'f', 1));
}

// The reverse of XMm and YMm: 63.5 mm at 720 dpi is 1800 dots, a quarter of 7200, so pixel 125 in
// a view of 500.
int MyLabel::ToPixels(double mm, uint32_t dpi, uint32_t dots, int view) const
{
    if (dots == 0)
        return 0;
    // A selection lies on the label. A head whose resolution is far beyond
    // its dots (an image of almost no millimetres, whose bounds then pass
    // nearly any value) would carry a typed value past any pixel count: the
    // result is kept to the label's size, which cuts nothing the crop takes.
    double pixels = mm * dpi / 25.4 / dots * view;
    // Written as "not at least 0" so that NaN is caught along with negative values; converting NaN
    // to int is undefined.
    if (!(pixels >= 0))
        pixels = 0;
    pixels = std::min(pixels, static_cast<double>(std::max(view, 0)));
    const int whole = static_cast<int>(pixels);
    // Rounds up only above one half: 124.6 becomes 125, while 124.5 stays 124.
    return pixels - whole > 0.5 ? whole + 1 : whole;
}

void MyLabel::savexinfo()
{
    // Text that is no number, an empty field included, reads as 0.
    const double x = m_xEdit->text().toDouble();
    const double y = m_yEdit->text().toDouble();
    const double w = m_wEdit->text().toDouble();
    const double h = m_hEdit->text().toDouble();
    const double vw = m_viewWidth > 0 ? m_viewWidth : 1;
    const double vh = m_viewHeight > 0 ? m_viewHeight : 1;
    // The image's full size in millimetres, the unit the bounds below are in: 7200 dots at 720 dpi
    // are 254 mm.
    const double xScale = m_sourceHead.XDPI != 0 ? m_sourceHead.Width * 25.4 / m_sourceHead.XDPI : 0;
    const double yScale = m_sourceHead.YDPI != 0 ? m_sourceHead.Height * 25.4 / m_sourceHead.YDPI : 0;
    const QRect& s = m_selection;

    // Each bound is checked as "not within", so that a text that reads as no
    // number ("nan") fails the first check of its value instead of passing
    // all of them: it has no pixel position.
    if (!(x <= (vw - s.width()) / vw * xScale)) {
        ResetEditTo(m_xEdit, XMm(s.x()));
        ShowError(MyLabel::tr("x轴超过宽度"));
        return;
    }
    if (x < 0) {
        m_xEdit->setText("1");
        ShowError(MyLabel::tr("x轴不能设为负数"));
        return;
    }
    if (!(y <= (vh - s.height()) / vh * yScale)) {
        ResetEditTo(m_yEdit, YMm(s.y()));
        ShowError(MyLabel::tr("y轴超过高度"));
        return;
    }
    if (y < 0) {
        m_yEdit->setText("1");
        ShowError(MyLabel::tr("y轴不能设为负数"));
        return;
    }
    // The extra millimetre accepts a full width that the display rounded up: 6000 dots at 720 dpi
    // are 211.67 mm, shown as 211.7.
    if (!(w <= (vw - s.x()) / vw * xScale + 1)) {
        ResetEditTo(m_wEdit, XMm(s.width()));
        ShowError(MyLabel::tr("宽度超出图片宽度"));
        return;
    }
    if (!(h <= (vh - s.y()) / vh * yScale + 1)) {
        ResetEditTo(m_hEdit, YMm(s.height()));
        ShowError(MyLabel::tr("高超出图片高度"));
        return;
    }
    if (h < 0) {
        ResetEditTo(m_hEdit, YMm(s.height()));
        ShowError(MyLabel::tr("高度不能为负数"));
        return;
    }
    if (w < 0) {
        ResetEditTo(m_wEdit, XMm(s.width()));
        ShowError(MyLabel::tr("宽度不能为负数"));
        return;
    }
    const tagMTPrintJobProperty& src = m_sourceHead;
    // Reached only when every check has passed, so a refused value leaves the selection as it was.
    m_selection = QRect(ToPixels(x, src.XDPI, src.Width, m_viewWidth), ToPixels(y, src.YDPI, src.Height, m_viewHeight),
                        ToPixels(w, src.XDPI, src.Width, m_viewWidth), ToPixels(h, src.YDPI, src.Height, m_viewHeight));
    update();
}

// Takes the picture to be centred in the view, with half of the spare room on each side: a pixmap
// 400 wide in a view of 500 has a margin of 50.
MyLabel::Margins MyLabel::PreviewMargins() const
{
    const QPixmap shown = pixmap(Qt::ReturnByValue);
    Margins m;
    m.mx = (m_viewWidth - shown.width()) / 2;
    m.my = (m_viewHeight - shown.height()) / 2;
    return m;
}

// Works out which share of the picture is selected, not counting parts that lie over the margins,
// and scales the source head by it. With a picture of 400 and a margin of 50, x = 30 and w = 220
// lose 20 on the left; 200 of 400 is half, so 7200 dots become 3600 and a line takes 904 bytes.
bool MyLabel::AnalyseHead()
{
    const Margins m = PreviewMargins();
    const int x = m_selection.x();
    const int y = m_selection.y();
    const int w = m_selection.width();
    const int h = m_selection.height();
    const int pixW = m_viewWidth - 2 * m.mx;
    const int pixH = m_viewHeight - 2 * m.my;
    const int leftCut = x <= m.mx ? m.mx - x : 0;
    const int rightCut = std::max(0, x + w - (pixW + m.mx));
    const int topCut = y <= m.my ? m.my - y : 0;
    const int bottomCut = std::max(0, y + h - (pixH + m.my));
    double fw = pixW > 0 ? static_cast<double>(w - leftCut - rightCut) / pixW : 0;
    double fh = pixH > 0 ? static_cast<double>(h - topCut - bottomCut) / pixH : 0;
    fw = std::clamp(fw, 0.0, 1.0);
    fh = std::clamp(fh, 0.0, 1.0);
    // A selection that covers only margin comes out at zero or below before the clamp and is
    // refused here.
    if (fw <= 0 || fh <= 0) {
        ShowError(MyLabel::tr("区域框选错误！"));
        return false;
    }
    // Resolution, colours and the other fields carry over from the source; only width, height and
    // line size change. exchangefile() relies on these values.
    m_cropHead = m_sourceHead;
    m_cropHead.Width = static_cast<uint32_t>(std::floor(m_sourceHead.Width * fw));
    m_cropHead.Height = static_cast<uint32_t>(std::floor(m_sourceHead.Height * fh));
    m_cropHead.BytesPerLine = CropBytesPerLine(m_cropHead.Width);
    return true;
}

// Copies the selected rows as raster. AnalyseHead() must have filled m_cropHead, the source must
// stand at its first raster line and the target just behind its head.
bool MyLabel::exchangefile(FILE* source, FILE* target)
{
    const Margins m = PreviewMargins();
    const double pixW = m_viewWidth - 2 * m.mx;
    const double pixH = m_viewHeight - 2 * m.my;
    if (pixW <= 0 || pixH <= 0)
        return false;
    const double x = m_selection.x();
    const double y = m_selection.y();
    const double w = m_selection.width();
    const double h = m_selection.height();
    const double left = std::max(0.0, (x - m.mx) / pixW);
    const double top = std::max(0.0, (y - m.my) / pixH);
    const double bottom = std::min(1.0, (y - m.my + h) / pixH);
    // The share of the picture to the right of the selection, not the left: a line's bytes begin
    // at the preview's right side. In AnalyseHead's example it is 0.5, so 900 bytes are skipped
    // and 900 copied.
    const double right = std::clamp((pixW - (x + w - m.mx)) / pixW, 0.0, 1.0);
    if (left >= 1 || top >= 1 || bottom <= 0)
        return false;

    const tagMTPrintJobProperty& src = m_sourceHead;
    const int64_t height = src.Height;
    const int64_t skipBytes = static_cast<int64_t>(std::floor(src.Width * right * 0.25));
    const int64_t skipRows = static_cast<int64_t>(std::floor(height * top));
    const int64_t rows = static_cast<int64_t>(std::floor(height * (bottom - top)));
    const int64_t copyLength = m_cropHead.Width / 4;
    const int64_t cropLine = m_cropHead.BytesPerLine;
    const int64_t sourceLine = src.BytesPerLine;
    // The part of a source line that is there to copy; the rest of the crop
    // line stays zero.
    const int64_t available = std::max<int64_t>(0, std::min(copyLength, sourceLine - skipBytes));

    std::vector<uint8_t> in(static_cast<size_t>(sourceLine));
    std::vector<uint8_t> out(static_cast<size_t>(cropLine));
    // The file holds the picture's bottom row first, so the rows are counted from the end. With a
    // height of 1000, top 0.25 and bottom 0.5, rows 500 to 749 are copied.
    const int64_t firstRow = height - skipRows - rows;
    const int64_t endRow = height - skipRows;
    int64_t written = 0;
    bool shortRead = false;
    // Rows before the selection are read and dropped, which moves the source forward without a
    // seek. Those behind it are not read at all.
    for (int64_t row = 0; row < endRow; ++row) {
        for (int c = 0; c < src.Colors; ++c) {
            // Cleared for each line, so that one cut short by the file's end is blank after its
            // last byte instead of keeping the previous line's data.
            std::fill(in.begin(), in.end(), 0);
            if (!shortRead && sourceLine > 0 && std::fread(in.data(), 1, in.size(), source) != in.size()) {
                // Lines the file does not hold are copied as blank lines, so
                // the crop keeps the rows its head promises.
                shortRead = true;
                LogLine("size isn't right\n");
            }
            if (row < firstRow)
                continue;
            std::fill(out.begin(), out.end(), 0);
            if (available > 0)
                std::copy_n(in.begin() + skipBytes, available, out.begin());
            if (std::fwrite(out.data(), 1, out.size(), target) != out.size()) {
                LogLine("can't fwrite file");
                return false;
            }
        }
        if (row >= firstRow)
            ++written;
    }
    // The head's row count and the copied rows come from the selection by
    // separate roundings; blank rows make up a shortfall.
    std::fill(out.begin(), out.end(), 0);
    // These rows land at the end of the file, which is the top of the crop as the preview shows
    // it.
    for (; written < static_cast<int64_t>(m_cropHead.Height); ++written)
        for (int c = 0; c < src.Colors; ++c)
            if (std::fwrite(out.data(), 1, out.size(), target) != out.size()) {
                LogLine("can't fwrite file");
                return false;
            }
    return true;
}

void MyLabel::YesSlot()
{
    // With a crop already confirmed there is nothing to do until OriginalSlot or NoSlot resets the
    // flag.
    if (m_flagok == 1 || m_menu == nullptr)
        return;
    if (!m_menu->actions().contains(m_saveAction))
        m_menu->addAction(m_saveAction);
    tagMTPrintJobProperty head{};
    // Reads the file anew, as it may have changed since start(); the sizes must match the raster
    // about to be copied.
    FilePtr source = InitFromFile(m_FileName, &head);
    if (!source)
        return;
    m_sourceHead = head;
    // Has to precede the fopen below, which empties the previous crop file: a refused selection
    // then leaves that file alone.
    if (!AnalyseHead())
        return;
    FilePtr target(std::fopen(AreaFilePath().c_str(), "wb"));
    if (!target) {
        LogLine("can't open file\n");
        ShowError(MyLabel::tr("区域框选错误！"));
        return;
    }
    uint8_t bytes[kPrnHeadSize];
    StorePlainHead(m_cropHead, bytes);
    if (std::fwrite(bytes, 1, sizeof bytes, target.get()) != sizeof bytes) {
        LogLine("can't fwrite file");
        ShowSaveFailure();
        return;
    }
    if (!exchangefile(source.get(), target.get())) {
        ShowError(MyLabel::tr("区域框选错误！"));
        return;
    }
    // The last bytes reach the file only here: a full disk shows now.
    if (std::fclose(target.release()) != 0) {
        LogLine("can't fwrite file");
        ShowSaveFailure();
        return;
    }
    // Changed only once the crop file is complete, since receivers of sendOk may read it at once.
    // The failures above leave the mode as it was.
    m_mode = Confirmed;
    m_flagok = 1;
    emit sendOk();
    update();
}

void MyLabel::NoSlot()
{
    m_selection = QRect(0, 0, 0, 0);
    for (QLineEdit* edit : {m_xEdit, m_yEdit, m_wEdit, m_hEdit})
        edit->clear();
    m_mode = Cancelled;
    m_flagok = 0;
    // Keeps the right click from opening the menu until start() arms it again.
    m_menuArmed = false;
    if (m_menu != nullptr)
        m_menu->hide();
    emit sendOriginal();
    update();
}

// Goes back from a confirmed crop to editing with the selection kept. Clearing the flag lets
// YesSlot run again, and the save entry goes because no crop is confirmed any more.
void MyLabel::OriginalSlot()
{
    if (m_menu != nullptr)
        m_menu->removeAction(m_saveAction);
    emit sendOriginal();
    m_flagok = 0;
    m_mode = Editing;
    update();
}

void MyLabel::SaveSlot()
{
    const QString name = QFileDialog::getSaveFileName(this, tr("Save As"), QDir::currentPath() + "/TrelkData/bat.prn",
                                                      tr("Image Files (*.prn)"));
    // A file that could not be written is not handed on: the page would
    // queue it as a task.
    if (!name.isEmpty() && !CopyAreaFileTo(name)) {
        ShowSaveFailure();
        return;
    }
    // A dismissed dialog gives an empty name, which is emitted as well, so receivers must expect
    // one.
    emit save(name);
}
