#include "EkMatrixModel.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdint>

namespace {

// The row and column of an index when it addresses a cell of a row at least
// that long; rows may differ in length when an owner builds them carelessly.
template <typename T>
bool CellIndex(const std::vector<std::vector<T>>& table, const QModelIndex& index, size_t* row, size_t* column)
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0)
        return false;
    *row = static_cast<size_t>(index.row());
    *column = static_cast<size_t>(index.column());
    return *row < table.size() && *column < table[*row].size();
}

Qt::ItemFlags EditableFlags(const QAbstractListModel& model, const QModelIndex& index)
{
    if (!index.isValid())
        return Qt::ItemIsEnabled;
    return model.QAbstractListModel::flags(index) | Qt::ItemIsEditable;
}

QString Numbered(QString label, int section, bool withNumber)
{
    if (withNumber)
        label += QString::number(section + 1);
    return label;
}

}  // namespace

// ---- doubles ----

QDoubleMatrixModel::QDoubleMatrixModel(std::vector<std::vector<double>>* cells, QObject* parent)
    : QAbstractListModel(parent), columns(cells->empty() ? 0 : static_cast<int>(cells->front().size())), table(cells)
{
}

int QDoubleMatrixModel::rowCount(const QModelIndex&) const
{
    return static_cast<int>(table->size());
}

int QDoubleMatrixModel::columnCount(const QModelIndex&) const
{
    return columns;
}

bool QDoubleMatrixModel::HasCell(const QModelIndex& index) const
{
    size_t row = 0;
    size_t column = 0;
    // The first row decides the width of the table; the row's own length is
    // checked as well so that a short row is never read past its end.
    return CellIndex(*table, index, &row, &column) && column < table->front().size();
}

QVariant QDoubleMatrixModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= table->size())
        return QVariant();
    if (role == Qt::DisplayRole) {
        if (!HasCell(index))
            return QVariant();
        return (*table)[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())];
    }
    if (role == Qt::TextAlignmentRole)
        return static_cast<int>(Qt::AlignCenter);
    return QVariant();
}

bool QDoubleMatrixModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!HasCell(index))
        return false;
    if (role != Qt::EditRole)
        return true;
    (*table)[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())] = value.toDouble();
    emit dataChanged(index, index);
    return true;
}

QVariant QDoubleMatrixModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0)
        return QVariant();
    if (orientation == Qt::Horizontal) {
        if (section >= columns)
            return QVariant();
        const bool numbered = !table->empty() && table->front().size() >= 2;
        return Numbered(tr(horizontalHeaderText.toUtf8().constData()), section, numbered);
    }
    if (static_cast<size_t>(section) >= table->size())
        return QVariant();
    return Numbered(tr(verticalHeaderText.toUtf8().constData()), section, table->size() >= 2);
}

Qt::ItemFlags QDoubleMatrixModel::flags(const QModelIndex& index) const
{
    return EditableFlags(*this, index);
}

// ---- ints ----

QIntMatrixModel::QIntMatrixModel(std::vector<std::vector<int>>* cells, QObject* parent)
    : QAbstractListModel(parent), columns(static_cast<int>(cells->at(0).size())), table(cells)
{
}

int QIntMatrixModel::rowCount(const QModelIndex&) const
{
    return static_cast<int>(table->size());
}

int QIntMatrixModel::columnCount(const QModelIndex&) const
{
    return columns;
}

QVariant QIntMatrixModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= table->size())
        return QVariant();
    if (role == Qt::DisplayRole) {
        size_t row = 0;
        size_t column = 0;
        if (!CellIndex(*table, index, &row, &column))
            return QVariant();
        return (*table)[row][column];
    }
    if (role == Qt::TextAlignmentRole)
        return static_cast<int>(Qt::AlignCenter);
    return QVariant();
}

bool QIntMatrixModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    size_t row = 0;
    size_t column = 0;
    if (!CellIndex(*table, index, &row, &column))
        return false;
    if (role != Qt::EditRole)
        return true;
    (*table)[row][column] = value.toInt();
    emit dataChanged(index, index);
    return true;
}

QVariant QIntMatrixModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0)
        return QVariant();
    if (orientation == Qt::Horizontal) {
        if (section >= columns)
            return QVariant();
        return Numbered(tr(horizontalHeaderText.toUtf8().constData()), section, true);
    }
    if (static_cast<size_t>(section) >= table->size())
        return QVariant();
    return Numbered(tr(verticalHeaderText.toUtf8().constData()), section, true);
}

Qt::ItemFlags QIntMatrixModel::flags(const QModelIndex& index) const
{
    return EditableFlags(*this, index);
}

// ---- signed 8-bit ----

QCharMatrixModel::QCharMatrixModel(std::vector<std::vector<char>>* cells, QObject* parent)
    : QAbstractListModel(parent), columns(static_cast<int>(cells->at(0).size())), table(cells)
{
}

int QCharMatrixModel::rowCount(const QModelIndex&) const
{
    return static_cast<int>(table->size());
}

int QCharMatrixModel::columnCount(const QModelIndex&) const
{
    return columns;
}

QVariant QCharMatrixModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || static_cast<size_t>(index.row()) >= table->size())
        return QVariant();
    if (role == Qt::DisplayRole) {
        size_t row = 0;
        size_t column = 0;
        if (!CellIndex(*table, index, &row, &column))
            return QVariant();
        return static_cast<int>(static_cast<signed char>((*table)[row][column]));
    }
    if (role == Qt::TextAlignmentRole)
        return static_cast<int>(Qt::AlignCenter);
    return QVariant();
}

bool QCharMatrixModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    size_t row = 0;
    size_t column = 0;
    if (!CellIndex(*table, index, &row, &column))
        return false;
    if (role != Qt::EditRole)
        return true;
    (*table)[row][column] = static_cast<char>(static_cast<uint8_t>(value.toInt() & 0xFF));
    emit dataChanged(index, index);
    return true;
}

QVariant QCharMatrixModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || section < 0)
        return QVariant();
    if (orientation == Qt::Horizontal) {
        if (section >= columns)
            return QVariant();
        return Numbered(tr(horizontalHeaderText.toUtf8().constData()), section, true);
    }
    if (static_cast<size_t>(section) >= table->size())
        return QVariant();
    return Numbered(tr(verticalHeaderText.toUtf8().constData()), section, true);
}

Qt::ItemFlags QCharMatrixModel::flags(const QModelIndex& index) const
{
    return EditableFlags(*this, index);
}

// ---- hundredths ----

QFloatIntMatrixModel::QFloatIntMatrixModel(std::vector<std::vector<int>>* cells, QObject* parent)
    : CommonMatrixModel<int>(cells, parent)
{
}

QVariant QFloatIntMatrixModel::data(const QModelIndex& index, int role) const
{
    const int* cell = Cell(index);
    if (cell == nullptr)
        return QVariant();
    if (role == Qt::DisplayRole)
        return *cell / 100.0;
    if (role == Qt::TextAlignmentRole)
        return static_cast<int>(Qt::AlignCenter);
    return QVariant();
}

bool QFloatIntMatrixModel::HundredthsOf(const QString& text, int* out)
{
    if (text.isEmpty()) {
        *out = 0;
        return true;
    }
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    long long result = 0;
    if (parts.size() == 2) {
        bool ok = false;
        long long whole = parts[0].toLongLong(&ok);
        if (!ok) {
            // Digits too many for any int would otherwise read as 0 and store
            // a wrong value; anything else that is no number reads as 0.
            static const QRegularExpression digits(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
            if (digits.match(parts[0]).hasMatch())
                return false;
            whole = 0;
        }
        if (whole > INT_MAX || whole < -static_cast<long long>(INT_MAX))
            return false;
        const long long a = std::llabs(whole * 100);
        const QString decimals = parts[1].left(2);
        const long long f = decimals.toInt();
        result = decimals.size() == 1 ? a + f * 10 : a + f;
        if (text.at(0) == QLatin1Char('-'))
            result = -result;
    } else {
        const double scaled = QVariant(text).toDouble() * 100.0;
        if (!std::isfinite(scaled) || scaled >= 2147483648.0 || scaled <= -2147483649.0)
            return false;
        result = static_cast<long long>(scaled);
    }
    if (result > INT_MAX || result < INT_MIN)
        return false;
    *out = static_cast<int>(result);
    return true;
}

bool QFloatIntMatrixModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    int* cell = Cell(index);
    if (cell == nullptr)
        return false;
    if (role != Qt::EditRole)
        return true;
    int hundredths = 0;
    if (!HundredthsOf(value.toString(), &hundredths))
        return false;
    *cell = hundredths;
    emit dataChanged(index, index);
    return true;
}

// ---- texts ----

QStringMatrixModel::QStringMatrixModel(std::vector<std::vector<std::string>>* cells, QObject* parent)
    : CommonMatrixModel<std::string>(cells, parent)
{
}

QVariant QStringMatrixModel::data(const QModelIndex& index, int role) const
{
    const std::string* cell = Cell(index);
    if (cell == nullptr)
        return QVariant();
    if (role == Qt::DisplayRole)
        return QString::fromStdString(*cell);
    if (role == Qt::TextAlignmentRole)
        return static_cast<int>(Qt::AlignCenter);
    return QVariant();
}

bool QStringMatrixModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    std::string* cell = Cell(index);
    if (cell == nullptr)
        return false;
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return true;
    *cell = value.toString().toStdString();
    emit dataChanged(index, index);
    return true;
}
