#include "ResultBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include <algorithm>

namespace {

// A window manager's title bar spends this much beside the title on its
// icon, its buttons and its margins.
constexpr int kTitleBarRoom = 200;
constexpr int kLeastWidth = 260;

// The least width of a box for its title: the title's own width and room
// for the title bar's icon and buttons.
int WidthFor(const QString& title)
{
    const QFontMetrics titleFont(QApplication::font("QMdiSubWindowTitleBar"));
    return std::max(kLeastWidth, titleFont.horizontalAdvance(title) + kTitleBarRoom);
}

} // namespace

void ShowResultBox(QWidget* parent, bool succeeded, const QString& text)
{
    const QString title = succeeded ? QCoreApplication::translate("ResultBox", "提示")
                                    : QCoreApplication::translate("ResultBox", "警告");
    QMessageBox box(succeeded ? QMessageBox::Information : QMessageBox::Warning, title, text, QMessageBox::Ok,
                    parent);
    // The box sizes itself to its text; a spacer across its grid keeps it
    // as wide as its title needs.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(WidthFor(title), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box.exec();
}
