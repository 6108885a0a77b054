#pragma once
// Item models over a two-dimensional table that their owner keeps (a vector
// of rows, each a vector of cells). The model only points at the table and
// reads and writes its cells in place; the owner keeps the table alive as
// long as the model, and tells the model (column count, layoutChanged) when
// it reshapes it. A list model answering a column count is shown as a grid
// by a QTableView.
#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <climits>
#include <string>
#include <vector>

class QDoubleMatrixModel : public QAbstractListModel {
    Q_OBJECT
public:
    QDoubleMatrixModel(std::vector<std::vector<double>>* table, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setHorizontalHeaderText(const QString& text) { horizontalHeaderText = text; }
    void setVerticalHeaderText(const QString& text) { verticalHeaderText = text; }

private:
    // Whether the index addresses a cell that exists.
    bool HasCell(const QModelIndex& index) const;

    int columns;
    std::vector<std::vector<double>>* table;
    QString horizontalHeaderText;
    QString verticalHeaderText;
};

class QIntMatrixModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The table must have a row: its first row gives the column count, and a
    // table without one makes this throw std::out_of_range.
    QIntMatrixModel(std::vector<std::vector<int>>* table, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setHorizontalHeaderText(const QString& text) { horizontalHeaderText = text; }
    void setVerticalHeaderText(const QString& text) { verticalHeaderText = text; }

private:
    int columns;
    std::vector<std::vector<int>>* table;
    QString horizontalHeaderText;
    QString verticalHeaderText;
};

class QCharMatrixModel : public QAbstractListModel {
    Q_OBJECT
public:
    // As QIntMatrixModel: throws std::out_of_range for a table without rows.
    QCharMatrixModel(std::vector<std::vector<char>>* table, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void setHorizontalHeaderText(const QString& text) { horizontalHeaderText = text; }
    void setVerticalHeaderText(const QString& text) { verticalHeaderText = text; }

private:
    int columns;
    std::vector<std::vector<char>>* table;
    QString horizontalHeaderText;
    QString verticalHeaderText;
};

// The shared part of the models that carry per-section header texts and a
// column limit. It has no meta-object of its own, so its header texts are
// translated in the context of QAbstractListModel.
template <typename T>
class CommonMatrixModel : public QAbstractListModel {
public:
    CommonMatrixModel(std::vector<std::vector<T>>* cells, QObject* parent)
        : QAbstractListModel(parent),
          columns(cells->empty() ? 0 : static_cast<int>(cells->front().size())),
          table(cells)
    {
    }

    int rowCount(const QModelIndex& = QModelIndex()) const override { return static_cast<int>(table->size()); }
    int columnCount(const QModelIndex& = QModelIndex()) const override
    {
        return columns < columnLimit ? columns : columnLimit;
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
            QString label = QAbstractListModel::tr(horizontalHeaderText.toUtf8().constData());
            if (columns >= 2)
                label += QString::number(section + 1);
            return label;
        }
        if (section >= rowCount())
            return QVariant();
        if (section < verticalHeaderTexts.size())
            return QAbstractListModel::tr(verticalHeaderTexts[section].toUtf8().constData());
        QString label = QAbstractListModel::tr(verticalHeaderText.toUtf8().constData());
        if (table->size() >= 2)
            label += QString::number(section + 1);
        return label;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::ItemIsEnabled;
        return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
    }

    void setHorizontalHeaderText(const QString& text) { horizontalHeaderText = text; }
    void setVerticalHeaderText(const QString& text) { verticalHeaderText = text; }
    void setHorizontalHeaderTexts(const QStringList& texts) { horizontalHeaderTexts = texts; }
    void setVerticalHeaderTexts(const QStringList& texts) { verticalHeaderTexts = texts; }
    // After the owner lengthened (or shortened) its rows.
    void setColumnCount(int count) { columns = count; }
    void setColumnLimit(int limit)
    {
        if (limit >= 0)
            columnLimit = limit;
    }

protected:
    // The cell the index addresses, or null when it lies outside the table.
    const T* Cell(const QModelIndex& index) const
    {
        if (!index.isValid() || index.row() < 0 || index.column() < 0)
            return nullptr;
        const size_t row = static_cast<size_t>(index.row());
        const size_t column = static_cast<size_t>(index.column());
        if (row >= table->size() || column >= (*table)[row].size())
            return nullptr;
        return &(*table)[row][column];
    }
    T* Cell(const QModelIndex& index)
    {
        return const_cast<T*>(static_cast<const CommonMatrixModel*>(this)->Cell(index));
    }

    int columns;
    int columnLimit = INT_MAX;
    std::vector<std::vector<T>>* table;
    QString horizontalHeaderText;
    QString verticalHeaderText;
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
