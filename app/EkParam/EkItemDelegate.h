#pragma once
// How the cells of the console's table views are painted and edited: line
// editors that take only numbers (or one ink letter), a combo box of ink
// names painted in the ink colours, a painter without focus frame, and a
// delegate that opens no editor at all.
#include <QItemDelegate>
#include <QStyledItemDelegate>

class QValidator;
#include <string>
#include <vector>

// Edits an ink-name cell with a combo box of the ink names, each painted in
// its ink's colour. The list drops down as soon as editing starts.
class ColorItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ColorItemDelegate(QObject* parent);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    // The names offered; filled by the first delegate made.
    static std::vector<std::string> s_inkNames;
};

// What the three line-edit delegates share: a centred line editor on a white
// background that takes what its validator accepts, opened with the cell's
// edit-role text and committed to the edit role. They differ only by the
// validator.
class LineEditItemDelegate : public QItemDelegate {
    Q_OBJECT
public:
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

protected:
    // A new validator owned by the given object (the line editor).
    using ValidatorFactory = QValidator* (*)(QObject* owner);
    LineEditItemDelegate(QObject* parent, ValidatorFactory makeValidator);

private:
    ValidatorFactory m_makeValidator;
};

// A number between -100000 and 100000 with any number of decimals.
class DoubleItemDelegate : public LineEditItemDelegate {
    Q_OBJECT
public:
    explicit DoubleItemDelegate(QObject* parent);
};

// A whole number between -100000 and 100000.
class IntItemDelegate : public LineEditItemDelegate {
    Q_OBJECT
public:
    explicit IntItemDelegate(QObject* parent);
};

// Nothing or one ink letter out of K, C, M, Y, W, w (or a comma).
class StringItemDelegate : public LineEditItemDelegate {
    Q_OBJECT
public:
    explicit StringItemDelegate(QObject* parent);
};

// Paints the current cell like any other: no focus frame.
class NoFocusDelegate : public QStyledItemDelegate {
public:
    explicit NoFocusDelegate(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Cells that can be selected but never edited.
class ReadOnlyDelegate : public QItemDelegate {
    Q_OBJECT
public:
    explicit ReadOnlyDelegate(QObject* parent);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
