#include "ResultBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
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

QString TipTitle()
{
    return QCoreApplication::translate("ResultBox", "提示");
}

QString WarningTitle()
{
    return QCoreApplication::translate("ResultBox", "警告");
}

void FitBoxToTitle(QMessageBox& box)
{
    // The box sizes itself to its text; a spacer across its grid keeps it
    // as wide as its title needs.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(WidthFor(box.windowTitle()), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
}

QMessageBox::StandardButton ShowTitledBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                          const QString& text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, parent);
    FitBoxToTitle(box);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void ShowResultBox(QWidget* parent, bool succeeded, const QString& text)
{
    ShowTitledBox(parent, succeeded ? QMessageBox::Information : QMessageBox::Warning,
                  succeeded ? TipTitle() : WarningTitle(), text);
}
