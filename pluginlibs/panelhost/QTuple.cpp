/*
 * Holds a message's values in a QObject that can be copied: QObject itself forbids copying, so
 * copies start as fresh objects without a parent and take over the values alone, which also decide
 * equality.
 */
#include "panelhost/QTuple.h"

QTuple::QTuple() : QObject(nullptr) {}

QTuple::QTuple(const QTuple& other) : QObject(nullptr), m_values(other.m_values) {}

QTuple::QTuple(const QVariant& value) : QObject(nullptr)
{
    m_values.append(value);
}

QTuple::~QTuple() = default;

QTuple& QTuple::operator=(const QTuple& other)
{
    m_values = other.m_values;
    return *this;
}

bool QTuple::operator==(const QTuple& other) const
{
    return m_values == other.m_values;
}

void QTuple::append(const QVariant& value)
{
    m_values.append(value);
}

int QTuple::count() const
{
    return m_values.count();
}

QList<QVariant> QTuple::datas() const
{
    return m_values;
}
