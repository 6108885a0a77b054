#include "EkParamWidget.h"

#include "EkParam.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QIcon>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <sstream>

EkParamWidget::EkParamWidget(int kind) : m_kind(kind) {}

EkParamWidget::~EkParamWidget()
{
    m_param = nullptr;
}

// ---- combo box ----

EkParamWidgetComboBox::EkParamWidgetComboBox(QWidget* widget)
    : EkParamWidget(1), m_widget(qobject_cast<QComboBox*>(widget))
{
}

void EkParamWidgetComboBox::Bind()
{
    if (m_widget.isNull() || m_param == nullptr)
        return;
    m_widget->setToolTip(tr(m_param->Remark.c_str()));
    while (m_widget->count() > 0)
        m_widget->removeItem(0);
    for (const EkParamOption& option : m_param->Options)
        m_widget->addItem(QIcon(), tr(option.Title.c_str()), QVariant(static_cast<int>(option.Value)));
    ShowValue(m_param->GetValue());
    connect(m_widget.data(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &EkParamWidgetComboBox::on_QComboBox_currentIndexChanged);
}

void EkParamWidgetComboBox::ShowValue(const QVariant& value)
{
    if (m_widget.isNull())
        return;
    const int wanted = value.toInt();
    for (int i = 0; i < m_widget->count(); ++i) {
        if (m_widget->itemData(i, Qt::UserRole).toInt() == wanted) {
            m_widget->setCurrentIndex(i);
            return;
        }
    }
}

void EkParamWidgetComboBox::on_QComboBox_currentIndexChanged(int index)
{
    // Index -1 means the box was emptied: no choice was taken.
    if (m_param == nullptr || m_widget.isNull() || index < 0)
        return;
    m_param->SetValue(QVariant(m_widget->itemData(index, Qt::UserRole).toInt()), this);
}

// ---- double spin box ----

EkParamWidgetDoubleSpinBox::EkParamWidgetDoubleSpinBox(QWidget* widget)
    : EkParamWidget(2), m_widget(qobject_cast<QDoubleSpinBox*>(widget))
{
}

void EkParamWidgetDoubleSpinBox::Bind()
{
    if (m_widget.isNull() || m_param == nullptr)
        return;
    m_widget->setToolTip(tr(m_param->Remark.c_str()));
    if (m_param->m_minValue.isValid() && m_param->m_maxValue.isValid()) {
        m_widget->setMinimum(m_param->m_minValue.toDouble());
        m_widget->setMaximum(m_param->m_maxValue.toDouble());
    }
    ShowValue(m_param->GetValue());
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
    if (m_param != nullptr)
        m_param->SetValue(QVariant(value), this);
}

// ---- slider ----

EkParamWidgetSlider::EkParamWidgetSlider(QWidget* widget)
    : EkParamWidget(3), m_widget(qobject_cast<QSlider*>(widget))
{
}

void EkParamWidgetSlider::Bind()
{
    if (m_widget.isNull() || m_param == nullptr)
        return;
    m_widget->setToolTip(tr(m_param->Remark.c_str()));
    if (m_param->m_minValue.isValid() && m_param->m_maxValue.isValid()) {
        m_widget->setMinimum(m_param->m_minValue.toInt());
        m_widget->setMaximum(m_param->m_maxValue.toInt());
    }
    ShowValue(m_param->GetValue());
    connect(m_widget.data(), &QSlider::valueChanged, this, &EkParamWidgetSlider::on_QSlider_valueChanged);
}

void EkParamWidgetSlider::ShowValue(const QVariant& value)
{
    if (!m_widget.isNull())
        m_widget->setValue(value.toInt());
}

void EkParamWidgetSlider::on_QSlider_valueChanged(int value)
{
    if (m_param != nullptr)
        m_param->SetValue(QVariant(value), this);
}

// ---- check box ----

EkParamWidgetCheckBox::EkParamWidgetCheckBox(QWidget* widget)
    : EkParamWidget(4), m_widget(qobject_cast<QCheckBox*>(widget))
{
}

void EkParamWidgetCheckBox::Bind()
{
    if (m_widget.isNull() || m_param == nullptr)
        return;
    m_widget->setToolTip(tr(m_param->Remark.c_str()));
    m_reverse = m_param->ReverseStatus;
    ShowValue(m_param->GetValue());
    connect(m_widget.data(), &QCheckBox::stateChanged, this, &EkParamWidgetCheckBox::on_QCheckBox_stateChanged);
}

void EkParamWidgetCheckBox::ShowValue(const QVariant& value)
{
    if (!m_widget.isNull())
        m_widget->setCheckState(value.toBool() != m_reverse ? Qt::Checked : Qt::Unchecked);
}

void EkParamWidgetCheckBox::on_QCheckBox_stateChanged(int state)
{
    if (m_param == nullptr)
        return;
    const bool ticked = state != Qt::Unchecked;
    m_param->SetValue(QVariant(ticked != m_reverse), this);
}

// ---- spin box ----

EkParamWidgetSpinBox::EkParamWidgetSpinBox(QWidget* widget)
    : EkParamWidget(6), m_widget(qobject_cast<QSpinBox*>(widget))
{
}

void EkParamWidgetSpinBox::Bind()
{
    if (m_widget.isNull() || m_param == nullptr)
        return;
    m_widget->setToolTip(tr(m_param->Remark.c_str()));
    if (m_param->m_minValue.isValid() && m_param->m_maxValue.isValid()) {
        m_widget->setMinimum(m_param->m_minValue.toInt());
        m_widget->setMaximum(m_param->m_maxValue.toInt());
    }
    ShowValue(m_param->GetValue());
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
    if (m_param != nullptr)
        m_param->SetValue(QVariant(value), this);
}

// ---- line edit ----

EkParamWidgetLineEdit::EkParamWidgetLineEdit(QLineEdit* widget) : EkParamWidget(7), m_widget(widget)
{
    if (!m_widget.isNull())
        m_widget->setAlignment(Qt::AlignCenter);
}

void EkParamWidgetLineEdit::Bind()
{
    if (m_widget.isNull() || m_param == nullptr)
        return;
    m_widget->setToolTip(tr(m_param->Remark.c_str()));
    ShowValue(m_param->GetValue());
    connect(m_widget.data(), &QLineEdit::textChanged, this, &EkParamWidgetLineEdit::on_QLineEdit_textChanged);
}

void EkParamWidgetLineEdit::ShowValue(const QVariant& value)
{
    if (m_widget.isNull() || m_param == nullptr)
        return;
    if (m_param->m_dataTypeCode == 3)
        m_widget->setText(QString::number(value.toDouble(), 'f', m_param->m_displayDecimals));
    else
        m_widget->setText(QString::number(value.toInt()));
}

void EkParamWidgetLineEdit::on_QLineEdit_textChanged(QString text)
{
    if (m_param == nullptr || m_widget.isNull())
        return;
    m_param->SetValue(QVariant(text), this);
}

long long StringToInt64(const std::string& text)
{
    std::istringstream in(text);
    long long value = 0;
    in >> value;
    // On overflow the stream stores the nearest limit and sets failbit; on no
    // number at all it stores 0.
    return value;
}
