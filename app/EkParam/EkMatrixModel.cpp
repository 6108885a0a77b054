/*
 * Implements the concrete matrix models, which read and write the owner's table in place through
 * Cell. The double, int and char models only forward to their shared template, while the
 * hundredths and text models supply their own data and setData. A successful store is followed by
 * dataChanged so that views repaint; an index outside its row stores nothing and returns false.
 */
#include "EkMatrixModel.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdint>

QDoubleMatrixModel::QDoubleMatrixModel(std::vector<std::vector<double>>* cells, QObject* parent)
    : PlainMatrixModel<double>(cells, parent)
{
}

QIntMatrixModel::QIntMatrixModel(std::vector<std::vector<int>>* cells, QObject* parent)
    : PlainMatrixModel<int>(cells, parent)
{
}

QCharMatrixModel::QCharMatrixModel(std::vector<std::vector<char>>* cells, QObject* parent)
    : PlainMatrixModel<char>(cells, parent)
{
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
    // Dividing by 100.0 keeps the fraction: a stored 1250 is returned as 12.5.
    if (role == Qt::DisplayRole)
        return *cell / 100.0;
    if (role == Qt::TextAlignmentRole)
        return static_cast<int>(Qt::AlignCenter);
    return QVariant();
}

// Works on the digits of the text where it can, because binary fractions would lose a hundredth:
// 0.29 * 100.0 lies just under 29 and would be cut to 28, while "0.29" split at the point gives 0
// and 29. On false, the output is left untouched.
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
        // Bounding the whole part first keeps the multiplication by 100 within a long long.
        if (whole > INT_MAX || whole < -static_cast<long long>(INT_MAX))
            return false;
        const long long a = std::llabs(whole * 100);
        const QString decimals = parts[1].left(2);
        const long long f = decimals.toInt();
        // A single decimal counts tenths: "1.5" gives 100 + 50 = 150, and "12.345" gives 1200 + 34
        // = 1234.
        result = decimals.size() == 1 ? a + f * 10 : a + f;
        // The sign comes from the text because a whole part of "-0" is read as plain 0; "-0.25"
        // thus becomes -25.
        if (text.at(0) == QLatin1Char('-'))
            result = -result;
    } else {
        const double scaled = QVariant(text).toDouble() * 100.0;
        // The cast below drops the fraction, so the limits lie one beyond the int range, and they
        // also keep the cast itself defined.
        if (!std::isfinite(scaled) || scaled >= 2147483648.0 || scaled <= -2147483649.0)
            return false;
        result = static_cast<long long>(scaled);
    }
    // Checked after the sign is applied: "-21474836.48" just fits as INT_MIN, while "21474836.48"
    // is refused.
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
    // Other roles are acknowledged without storing anything.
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
    // Takes the display role as well, since ColorItemDelegate commits its ink name under it.
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return true;
    *cell = value.toString().toStdString();
    emit dataChanged(index, index);
    return true;
}
