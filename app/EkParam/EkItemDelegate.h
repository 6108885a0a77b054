#pragma once
// How the cells of the console's table views are painted and edited: line
// editors that take only numbers (or one ink letter), a combo box of ink
// names painted in the ink colours, a painter without focus frame, and a
// delegate that opens no editor at all.
#include <QItemDelegate>
#include <QStyledItemDelegate>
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

// A number between -100000 and 100000 with any number of decimals.
class DoubleItemDelegate : public QItemDelegate {
    Q_OBJECT
public:
    explicit DoubleItemDelegate(QObject* parent);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
};

// A whole number between -100000 and 100000.
class IntItemDelegate : public QItemDelegate {
    Q_OBJECT
public:
    explicit IntItemDelegate(QObject* parent);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
};

// Nothing or one ink letter out of K, C, M, Y, W, w (or a comma).
class StringItemDelegate : public QItemDelegate {
    Q_OBJECT
public:
    explicit StringItemDelegate(QObject* parent);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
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
