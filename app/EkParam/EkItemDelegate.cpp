/*
 * Supplies the editors and the painting of table cells. A view asks createEditor for a widget,
 * lets setEditorData load the cell into it and setModelData write the result back; the latter two
 * cast the editor to the widget their own createEditor made and do nothing for another kind. The
 * number and letter delegates share one line-edit implementation and differ in the validator
 * factory they pass to it. The ink combo reads and writes under the display role, the line editors
 * under the edit role, so a model must accept the role its delegate writes.
 */
#include "EkItemDelegate.h"

#include "EkInkColor.h"
#include "EkStartupTables.h"
#include "EkInkTable.h"

#include <QBrush>
#include <QComboBox>
#include <QDoubleValidator>
#include <QIcon>
#include <QIntValidator>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>

namespace {

// The models read numbers in the C locale ('.' as decimal point, no group
// separators), so the validators accept exactly those texts whatever the
// user's locale: a "1,5" or "1,000" let through would be stored as 0.
QLocale NumberLocale()
{
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

QValidator* MakeDoubleValidator(QObject* owner)
{
    // The 1000 limits the decimals, far more than a double can hold, so in practice only the range
    // restricts the number.
    auto* validator = new QDoubleValidator(-100000.0, 100000.0, 1000, owner);
    validator->setLocale(NumberLocale());
    return validator;
}

QValidator* MakeIntValidator(QObject* owner)
{
    auto* validator = new QIntValidator(-100000, 100000, owner);
    validator->setLocale(NumberLocale());
    return validator;
}

QValidator* MakeLetterValidator(QObject* owner)
{
    // Commas inside the brackets are members of the set, not separators. The validator matches the
    // whole text, so "K" and an empty text pass while "KC" is refused.
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[K,C,M,Y,W,w]{0,1}")), owner);
}

}  // namespace

// ---- ink colours ----

EK_STARTUP_ROW(DelegateInkNames) std::vector<std::string> ColorItemDelegate::s_inkNames;

ColorItemDelegate::ColorItemDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    // Copied when the first delegate is constructed, so the initialiser of s_inkNames itself needs
    // nothing from the tables in EkInkTable.cpp; later delegates find the list filled and skip the
    // copy.
    if (s_inkNames.empty())
        s_inkNames = GetInkNames();
}

QWidget* ColorItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* combo = new QComboBox(parent);
    combo->setView(new QListView(combo));
    // A combo box has a QStandardItemModel unless given another model; the cast reaches its items
    // for the centring below, which is skipped if the cast fails.
    auto* items = qobject_cast<QStandardItemModel*>(combo->model());
    for (const std::string& name : s_inkNames) {
        combo->addItem(QIcon(), QString::fromStdString(name));
        const int row = combo->count() - 1;
        auto colour = InkNameToColor.find(name);
        if (colour != InkNameToColor.end()) {
            const QColor& ink = colour->second;
            // The text takes the complement of its background to stay readable: yellow (255, 255,
            // 0) gets blue text (0, 0, 255), and black gets white.
            const QColor inverted(255 - ink.red(), 255 - ink.green(), 255 - ink.blue(), 255);
            combo->setItemData(row, QBrush(ink, Qt::SolidPattern), Qt::BackgroundRole);
            combo->setItemData(row, QBrush(inverted, Qt::SolidPattern), Qt::ForegroundRole);
        }
        if (items != nullptr && items->item(row) != nullptr)
            items->item(row)->setTextAlignment(Qt::AlignCenter);
    }
    combo->setStyleSheet(QStringLiteral("ComboBox QAbstractItemView {  selection-background-color: lightgray; } "
                                        "QComboBox,QListView { font-weight: bold; } "
                                        "QListView::item { height: 3em; }"));
    return combo;
}

void ColorItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (combo == nullptr)
        return;
    const QString shown = index.model()->data(index, Qt::DisplayRole).toString();
    // Compares the whole name including case, so "Lk" does not select "LLk". A text that is not in
    // the list leaves the current entry, which is the first one in a fresh combo.
    const int found = combo->findData(shown, Qt::DisplayRole, Qt::MatchCaseSensitive);
    if (found >= 0)
        combo->setCurrentIndex(found);
}

void ColorItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    // The display role matters here: QStringMatrixModel stores a value under it, whereas the
    // numeric matrix models return true for it without changing the cell.
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        model->setData(index, QVariant(combo->currentText()), Qt::DisplayRole);
}

void ColorItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex&) const
{
    // The geometry must be set before the popup opens, because the popup is placed by the combo's
    // position and size at that moment.
    editor->setGeometry(option.rect);
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        combo->showPopup();
}

// ---- numbers and letters ----

LineEditItemDelegate::LineEditItemDelegate(QObject* parent, ValidatorFactory makeValidator)
    : QItemDelegate(parent), m_makeValidator(makeValidator)
{
}

QWidget* LineEditItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* edit = new QLineEdit(parent);
    // The factory runs once per editor, so each line edit owns its validator and deletes it on
    // closing.
    edit->setValidator(m_makeValidator(edit));
    edit->setStyleSheet(QStringLiteral("background:rgb(255, 255, 255);"));
    edit->setAlignment(Qt::AlignCenter);
    return edit;
}

void LineEditItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // Reads the edit role, not the display role; a model that returns an empty variant for it
    // opens the editor blank.
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        edit->setText(index.model()->data(index, Qt::EditRole).toString());
}

void LineEditItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        model->setData(index, QVariant(edit->text()), Qt::EditRole);
}

void LineEditItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}

DoubleItemDelegate::DoubleItemDelegate(QObject* parent) : LineEditItemDelegate(parent, &MakeDoubleValidator) {}

IntItemDelegate::IntItemDelegate(QObject* parent) : LineEditItemDelegate(parent, &MakeIntValidator) {}

StringItemDelegate::StringItemDelegate(QObject* parent) : LineEditItemDelegate(parent, &MakeLetterValidator) {}

// ---- painting and read-only cells ----

NoFocusDelegate::NoFocusDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void NoFocusDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The option is const, so the focus flag is cleared in a copy; selection and the other state
    // flags still reach the base painter.
    QStyleOptionViewItem plain(option);
    plain.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, plain, index);
}

ReadOnlyDelegate::ReadOnlyDelegate(QObject* parent) : QItemDelegate(parent) {}

QWidget* ReadOnlyDelegate::createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const
{
    // A view that receives no widget opens no editor, even where the model flags the cell as
    // editable.
    return nullptr;
}
