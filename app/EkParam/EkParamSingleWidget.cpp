/*
 * Ties six kinds of Qt input widget to a parameter, in both directions. The shared Bind calls a
 * kind's SetUp, ShowValue and Connect in that order; from then on a change in the widget reaches
 * the kind's slot, which passes the new value through Write to the parameter, naming this editor
 * as the source. ShowValue carries a parameter value the other way. The signals connected here
 * also fire on changes made by code, so a later ShowValue that alters the widget runs the slot as
 * well.
 */
#include "EkParamSingleWidget.h"

#include <QIcon>

// ---- combo box ----

EkParamWidgetComboBox::EkParamWidgetComboBox(QWidget* widget) : EkParamWidgetOf(1, widget) {}

void EkParamWidgetComboBox::SetUp()
{
    while (m_widget->count() > 0)
        m_widget->removeItem(0);
    // The option's value travels as the item's user data, so items are matched and written by
    // value and not by position: with options 4 and 7, choosing the second row writes 7.
    for (const EkParamOption& option : m_param->Options)
        m_widget->addItem(QIcon(), Translate(option.Title), QVariant(static_cast<int>(option.Value)));
}

void EkParamWidgetComboBox::Connect()
{
    connect(m_widget.data(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &EkParamWidgetComboBox::on_QComboBox_currentIndexChanged);
}

void EkParamWidgetComboBox::ShowValue(const QVariant& value)
{
    if (m_widget.isNull())
        return;
    const int wanted = value.toInt();
    for (int i = 0; i < m_widget->count(); ++i) {
        // The first match ends the search, so of two options with the same value the upper one is
        // shown.
        if (m_widget->itemData(i, Qt::UserRole).toInt() == wanted) {
            m_widget->setCurrentIndex(i);
            return;
        }
    }
    // A value that no item offers shows no choice: the item shown before is
    // not what is in force, and the operator must not read it as such.
    m_widget->setCurrentIndex(-1);
}

void EkParamWidgetComboBox::on_QComboBox_currentIndexChanged(int index)
{
    // Index -1 means the box was emptied: no choice was taken.
    if (m_widget.isNull() || index < 0)
        return;
    Write(QVariant(m_widget->itemData(index, Qt::UserRole).toInt()));
}

// ---- double spin box ----

EkParamWidgetDoubleSpinBox::EkParamWidgetDoubleSpinBox(QWidget* widget) : EkParamWidgetOf(2, widget) {}

void EkParamWidgetDoubleSpinBox::SetUp()
{
    // Must come before the value is shown, because setValue clamps to the range: under Qt's
    // default maximum of 99.99 a value of 250 would appear as 99.99.
    ApplyRange<double>();
}

void EkParamWidgetDoubleSpinBox::Connect()
{
    connect(m_widget.data(), QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &EkParamWidgetDoubleSpinBox::on_QDoubleSpinBox_valueChanged);
}

void EkParamWidgetDoubleSpinBox::ShowValue(const QVariant& value)
{
    if (!m_widget.isNull())
        m_widget->setValue(value.toDouble());
}

void EkParamWidgetDoubleSpinBox::on_QDoubleSpinBox_valueChanged(double value)
{
    Write(QVariant(value));
}

// ---- slider ----

EkParamWidgetSlider::EkParamWidgetSlider(QWidget* widget) : EkParamWidgetOf(3, widget) {}

void EkParamWidgetSlider::SetUp()
{
    ApplyRange<int>();
}

void EkParamWidgetSlider::Connect()
{
    connect(m_widget.data(), &QSlider::valueChanged, this, &EkParamWidgetSlider::on_QSlider_valueChanged);
}

void EkParamWidgetSlider::ShowValue(const QVariant& value)
{
    if (!m_widget.isNull())
        m_widget->setValue(value.toInt());
}

void EkParamWidgetSlider::on_QSlider_valueChanged(int value)
{
    Write(QVariant(value));
}

// ---- check box ----

EkParamWidgetCheckBox::EkParamWidgetCheckBox(QWidget* widget) : EkParamWidgetOf(4, widget) {}

void EkParamWidgetCheckBox::SetUp()
{
    // Copied once per Bind; a later change of ReverseStatus takes effect only with the next Bind.
    m_reverse = m_param->ReverseStatus;
}

void EkParamWidgetCheckBox::Connect()
{
    connect(m_widget.data(), &QCheckBox::stateChanged, this, &EkParamWidgetCheckBox::on_QCheckBox_stateChanged);
}

void EkParamWidgetCheckBox::ShowValue(const QVariant& value)
{
    // Comparing with m_reverse flips the value only when it is true: value true with m_reverse
    // true shows an empty box. The slot applies the same comparison, which undoes itself.
    if (!m_widget.isNull())
        m_widget->setCheckState(value.toBool() != m_reverse ? Qt::Checked : Qt::Unchecked);
}

void EkParamWidgetCheckBox::on_QCheckBox_stateChanged(int state)
{
    // A partially checked box counts as ticked.
    const bool ticked = state != Qt::Unchecked;
    Write(QVariant(ticked != m_reverse));
}

// ---- spin box ----

EkParamWidgetSpinBox::EkParamWidgetSpinBox(QWidget* widget) : EkParamWidgetOf(6, widget) {}

void EkParamWidgetSpinBox::SetUp()
{
    ApplyRange<int>();
}

void EkParamWidgetSpinBox::Connect()
{
    connect(m_widget.data(), QOverload<int>::of(&QSpinBox::valueChanged), this,
            &EkParamWidgetSpinBox::on_QSpinBox_valueChanged);
}

void EkParamWidgetSpinBox::ShowValue(const QVariant& value)
{
    if (!m_widget.isNull())
        m_widget->setValue(value.toInt());
}

void EkParamWidgetSpinBox::on_QSpinBox_valueChanged(int value)
{
    Write(QVariant(value));
}

// ---- line edit ----

EkParamWidgetLineEdit::EkParamWidgetLineEdit(QLineEdit* widget) : EkParamWidgetOf(7, widget)
{
    if (!m_widget.isNull())
        m_widget->setAlignment(Qt::AlignCenter);
}

void EkParamWidgetLineEdit::Connect()
{
    connect(m_widget.data(), &QLineEdit::textChanged, this, &EkParamWidgetLineEdit::on_QLineEdit_textChanged);
}

void EkParamWidgetLineEdit::ShowValue(const QVariant& value)
{
    // Unlike the other kinds, this one needs the parameter itself to choose the number format.
    if (m_widget.isNull() || m_param == nullptr)
        return;
    // Type code 3 is shown with a fixed number of decimals, so 2.5 with two decimals reads 2.50;
    // other codes are shown as whole numbers.
    if (m_param->m_dataTypeCode == 3)
        m_widget->setText(QString::number(value.toDouble(), 'f', m_param->m_displayDecimals));
    else
        m_widget->setText(QString::number(value.toInt()));
}

void EkParamWidgetLineEdit::on_QLineEdit_textChanged(QString text)
{
    if (m_widget.isNull())
        return;
    // The text is handed on as a string at each change, so half-typed input such as a lone minus
    // sign is passed too.
    Write(QVariant(text));
}
