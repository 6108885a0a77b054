#pragma once
// Item models over a two-dimensional table that their owner keeps (a vector
// of rows, each a vector of cells). The model only points at the table and
// reads and writes its cells in place; the owner keeps the table alive as
// long as the model, and tells the model (column count, layoutChanged) when
// it reshapes it. A list model answering a column count is shown as a grid
// by a QTableView.
//
// All five models share one core (MatrixModelCore); the three plain ones
// (double, int, signed 8-bit) are one template that differs only by the
// rules of its cell type (MatrixCellRules), the other two share
// CommonMatrixModel, which adds a column limit and per-section header texts.
#include <QAbstractListModel>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What every matrix model has: the owner's table, the column count taken
// from its first row when the model was built, the two header labels, the
// row count, editable cells, and the lookup of a cell by index.
template <typename T>
class MatrixModelCore : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& = QModelIndex()) const override { return static_cast<int>(table->size()); }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::ItemIsEnabled;
        return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
    }

    void setHorizontalHeaderText(const QString& text) { horizontalHeaderText = text; }
    void setVerticalHeaderText(const QString& text) { verticalHeaderText = text; }

protected:
    MatrixModelCore(std::vector<std::vector<T>>* cells, int columnCount, QObject* parent)
        : QAbstractListModel(parent), columns(columnCount), table(cells)
    {
    }

    // The first row's length, or 0 for a table without rows.
    static int FirstRowLength(const std::vector<std::vector<T>>* cells)
    {
        return cells->empty() ? 0 : static_cast<int>(cells->front().size());
    }

    bool HasRow(const QModelIndex& index) const
    {
        return index.isValid() && index.row() >= 0 && static_cast<size_t>(index.row()) < table->size();
    }

    // The cell the index addresses, or null when it lies outside its row
    // (rows may differ in length when an owner builds them carelessly).
    const T* Cell(const QModelIndex& index) const
    {
        if (!HasRow(index) || index.column() < 0)
            return nullptr;
        const std::vector<T>& row = (*table)[static_cast<size_t>(index.row())];
        const size_t column = static_cast<size_t>(index.column());
        return column < row.size() ? &row[column] : nullptr;
    }
    T* Cell(const QModelIndex& index)
    {
        return const_cast<T*>(static_cast<const MatrixModelCore*>(this)->Cell(index));
    }

    // A header label, with the section's number (from 1) when asked for: in
    // the place of "%1" when the label has one (a translation puts the
    // number where its language wants it: "Ink Group %1"), else after it.
    static QString Numbered(QString label, int section, bool withNumber)
    {
        if (label.contains(QLatin1String("%1")))
            return label.arg(withNumber ? QString::number(section + 1) : QString()).trimmed();
        if (withNumber)
            label += QString::number(section + 1);
        return label;
    }

    int columns;
    std::vector<std::vector<T>>* table;
    QString horizontalHeaderText;
    QString verticalHeaderText;
};

// The rules of a plain model's cell type: how a cell is shown and stored,
// whether a model needs a first row to be built, whether a cell's column is
// checked against the first row's width (besides its own row), and whether
// a single column or row still gets its number.
template <typename T>
struct MatrixCellRules;

template <>
struct MatrixCellRules<double> {
    static constexpr bool kNeedsFirstRow = false;
    static constexpr bool kWidthOfFirstRow = true;
    static constexpr bool kAlwaysNumbered = false;
    static QVariant Show(double cell) { return cell; }
    static double Store(const QVariant& value) { return value.toDouble(); }
};

template <>
struct MatrixCellRules<int> {
    static constexpr bool kNeedsFirstRow = true;
    static constexpr bool kWidthOfFirstRow = false;
    static constexpr bool kAlwaysNumbered = true;
    static QVariant Show(int cell) { return cell; }
    static int Store(const QVariant& value) { return value.toInt(); }
};

// Signed 8-bit cells: shown sign-extended, stored as the low 8 bits.
template <>
struct MatrixCellRules<char> {
    static constexpr bool kNeedsFirstRow = true;
    static constexpr bool kWidthOfFirstRow = false;
    static constexpr bool kAlwaysNumbered = true;
    static QVariant Show(char cell) { return static_cast<int>(static_cast<signed char>(cell)); }
    static char Store(const QVariant& value) { return static_cast<char>(static_cast<uint8_t>(value.toInt() & 0xFF)); }
};

// The plain models: cells shown as numbers and stored from the edit role,
// header labels translated in the concrete model class's own context.
template <typename T>
class PlainMatrixModel : public MatrixModelCore<T> {
    using Rules = MatrixCellRules<T>;
    using Core = MatrixModelCore<T>;

public:
    int columnCount(const QModelIndex& = QModelIndex()) const override { return this->columns; }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (!this->HasRow(index))
            return QVariant();
        if (role == Qt::DisplayRole) {
            const T* cell = ShownCell(index);
            return cell != nullptr ? Rules::Show(*cell) : QVariant();
        }
        if (role == Qt::TextAlignmentRole)
            return static_cast<int>(Qt::AlignCenter);
        return QVariant();
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override
    {
        T* cell = const_cast<T*>(ShownCell(index));
        if (cell == nullptr)
            return false;
        if (role != Qt::EditRole)
            return true;
        *cell = Rules::Store(value);
        emit this->dataChanged(index, index);
        return true;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        if (role != Qt::DisplayRole || section < 0)
            return QVariant();
        if (orientation == Qt::Horizontal) {
            if (section >= this->columns)
                return QVariant();
            const bool numbered = Rules::kAlwaysNumbered || (!this->table->empty() && this->table->front().size() >= 2);
            return Core::Numbered(Translate(this->horizontalHeaderText), section, numbered);
        }
        if (static_cast<size_t>(section) >= this->table->size())
            return QVariant();
        return Core::Numbered(Translate(this->verticalHeaderText), section,
                              Rules::kAlwaysNumbered || this->table->size() >= 2);
    }

protected:
    // A model that needs a first row reads it with a bounds-checked access:
    // a table without rows throws std::out_of_range.
    PlainMatrixModel(std::vector<std::vector<T>>* cells, QObject* parent)
        : Core(cells, Rules::kNeedsFirstRow ? static_cast<int>(cells->at(0).size()) : Core::FirstRowLength(cells),
               parent)
    {
    }

private:
    // The translation in the concrete model class's context (its class name),
    // asked by name: the texts are known only at run time, and lupdate,
    // which cannot take them, reads a tr() through a pointer as a mistake.
    QString Translate(const QString& text) const
    {
        return QCoreApplication::translate(this->metaObject()->className(), text.toUtf8().constData());
    }

    const T* ShownCell(const QModelIndex& index) const
    {
        const T* cell = this->Cell(index);
        if (cell != nullptr && Rules::kWidthOfFirstRow && static_cast<size_t>(index.column()) >= this->table->front().size())
            return nullptr;
        return cell;
    }
};

class QDoubleMatrixModel : public PlainMatrixModel<double> {
    Q_OBJECT
public:
    QDoubleMatrixModel(std::vector<std::vector<double>>* table, QObject* parent);
};

class QIntMatrixModel : public PlainMatrixModel<int> {
    Q_OBJECT
public:
    // The table must have a row: its first row gives the column count, and a
    // table without one makes this throw std::out_of_range.
    QIntMatrixModel(std::vector<std::vector<int>>* table, QObject* parent);
};

class QCharMatrixModel : public PlainMatrixModel<char> {
    Q_OBJECT
public:
    // As QIntMatrixModel: throws std::out_of_range for a table without rows.
    QCharMatrixModel(std::vector<std::vector<char>>* table, QObject* parent);
};

// The shared part of the models that carry per-section header texts and a
// column limit. It has no meta-object of its own, so its header texts are
// translated in the context of QAbstractListModel.
template <typename T>
class CommonMatrixModel : public MatrixModelCore<T> {
    using Core = MatrixModelCore<T>;

public:
    CommonMatrixModel(std::vector<std::vector<T>>* cells, QObject* parent)
        : Core(cells, Core::FirstRowLength(cells), parent)
    {
    }

    int columnCount(const QModelIndex& = QModelIndex()) const override
    {
        return this->columns < columnLimit ? this->columns : columnLimit;
    }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override = 0;

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        if (role != Qt::DisplayRole || section < 0)
            return QVariant();
        if (orientation == Qt::Horizontal) {
            if (section >= columnCount())
                return QVariant();
            if (section < horizontalHeaderTexts.size())
                return QAbstractListModel::tr(horizontalHeaderTexts[section].toUtf8().constData());
            return Core::Numbered(QAbstractListModel::tr(this->horizontalHeaderText.toUtf8().constData()), section,
                                  this->columns >= 2);
        }
        if (section >= this->rowCount())
            return QVariant();
        if (section < verticalHeaderTexts.size())
            return QAbstractListModel::tr(verticalHeaderTexts[section].toUtf8().constData());
        return Core::Numbered(QAbstractListModel::tr(this->verticalHeaderText.toUtf8().constData()), section,
                              this->table->size() >= 2);
    }

    void setHorizontalHeaderTexts(const QStringList& texts) { horizontalHeaderTexts = texts; }
    void setVerticalHeaderTexts(const QStringList& texts) { verticalHeaderTexts = texts; }
    // After the owner lengthened (or shortened) its rows.
    void setColumnCount(int count) { this->columns = count; }
    void setColumnLimit(int limit)
    {
        if (limit >= 0)
            columnLimit = limit;
    }

protected:
    int columnLimit = INT_MAX;
    QStringList horizontalHeaderTexts;
    QStringList verticalHeaderTexts;
};

// Fixed-point cells: each int holds hundredths and shows with two decimals.
class QFloatIntMatrixModel : public CommonMatrixModel<int> {
    Q_OBJECT
public:
    QFloatIntMatrixModel(std::vector<std::vector<int>>* table, QObject* parent);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Stores the hundredths of the value's text; extra decimals are cut, not
    // rounded. A text whose hundredths do not fit an int is refused (false)
    // and the cell keeps its value.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // The hundredths of a text as setData stores them; false when they do not
    // fit an int.
    static bool HundredthsOf(const QString& text, int* out);
};

// UTF-8 text cells.
class QStringMatrixModel : public CommonMatrixModel<std::string> {
    Q_OBJECT
public:
    QStringMatrixModel(std::vector<std::vector<std::string>>* table, QObject* parent);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
};
