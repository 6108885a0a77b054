#include "platform/FileDialogFit.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace {

constexpr int kSizeColumn = 1; // name, size, type, date modified
constexpr int kDateColumn = 3;

// Names the copies of this layer share through the objects themselves: each
// library linking it has its own statics.
constexpr const char* kWatchName = "vantrelFileDialogWatch";
constexpr const char* kFittedMark = "vantrelFileDialogFitted";

int CellWidth(const QTreeView& view, const QString& text)
{
    QStyleOptionViewItem option;
    option.initFrom(view.viewport());
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = text;
    return view.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &view).width();
}

int WidestDate(const QTreeView& view)
{
    int width = 0;
    for (const QLocale& locale : {view.locale(), QLocale::system()}) {
        // Two-digit fields, in both halves of the day.
        for (const QTime& time : {QTime(11, 58), QTime(23, 58)}) {
            const QString date = locale.toString(QDateTime(QDate(2088, 12, 28), time), QLocale::ShortFormat);
            width = std::max(width, CellWidth(view, date));
        }
    }
    return width;
}

// The file model writes a size as the system's locale gives a data size
// ("421.50 KiB"): the widest of them has four digits ("1,023 bytes",
// "1,024.00 KiB", the fraction rounded up) in its unit, from bytes to TiB,
// in either locale.
int WidestSize(const QTreeView& view)
{
    int width = 0;
    for (const QLocale& locale : {view.locale(), QLocale::system()}) {
        qint64 unit = 1;
        for (int power = 0; power <= 4; ++power, unit *= 1024)
            width = std::max(width, CellWidth(view, locale.formattedDataSize(1024 * unit - 1)));
    }
    return width;
}

// Fits a file dialog once, after it first showed: the fitting is posted, so
// that it runs once the dialog's layout has placed the list. A dialog that
// both watches see is fitted by the first.
class FileDialogWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* dialog = qobject_cast<QFileDialog*>(watched);
            if (dialog != nullptr && !dialog->property(kFittedMark).toBool()) {
                dialog->setProperty(kFittedMark, true);
                QPointer<QFileDialog> shown(dialog);
                QTimer::singleShot(0, dialog, [shown] {
                    if (shown)
                        plat::fitFileDialogColumns(*shown);
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void plat::fitFileDialogColumns(QFileDialog& dialog)
{
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr)
        return;
    QHeaderView* header = view->header();
    const int dateWidth = WidestDate(*view);
    const int sizeWidth = WidestSize(*view);
    int columns = 0;
    for (int i = 0; i < header->count(); ++i) {
        int width = std::max(header->sectionSize(i), header->sectionSizeHint(i));
        if (i == kDateColumn)
            width = std::max(width, dateWidth);
        if (i == kSizeColumn)
            width = std::max(width, sizeWidth);
        header->resizeSection(i, width);
        if (!header->isSectionHidden(i))
            columns += width;
    }
    // The list view of the dialog leaves the window as it is.
    if (!view->isVisible())
        return;
    const int room = view->width() - 2 * view->frameWidth() - view->verticalScrollBar()->sizeHint().width();
    if (columns <= room)
        return;
    // The list takes all the window's growth; on a screen too narrow for
    // that, the names give up the rest.
    const QScreen* screen = dialog.screen();
    const int spare = screen != nullptr ? screen->availableGeometry().width() - dialog.width() : 0;
    const int grow = std::min(columns - room, std::max(0, spare));
    dialog.resize(dialog.width() + grow, dialog.height());
    const int stillShort = columns - room - grow;
    if (stillShort > 0)
        header->resizeSection(0, std::max(header->sectionSizeHint(0), header->sectionSize(0) - stillShort));
}

void plat::fitFileDialogWhenShown(QFileDialog& dialog)
{
    dialog.installEventFilter(new FileDialogWatch(&dialog));
}

void plat::fitEveryFileDialog()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || app->findChild<QObject*>(QLatin1String(kWatchName), Qt::FindDirectChildrenOnly) != nullptr)
        return;
    auto* watch = new FileDialogWatch(app);
    watch->setObjectName(QLatin1String(kWatchName));
    app->installEventFilter(watch);
}
