#pragma once

// The message of a topic: an ordered list of values.
#include "panelhost/PanelHostGlobal.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QVariant>

class PANELHOST_EXPORT QTuple : public QObject {
    Q_OBJECT
public:
    QTuple();
    QTuple(const QTuple& other);
    QTuple(const QVariant& value);
    ~QTuple() override;

    QTuple& operator=(const QTuple& other);
    bool operator==(const QTuple& other) const;

    // Adds one value at the end.
    void append(const QVariant& value);
    int count() const;
    QList<QVariant> datas() const;

private:
    QList<QVariant> m_values;
};

Q_DECLARE_METATYPE(QTuple)
