#pragma once
// Editors of single input widgets: check box, combo box, double spin box,
// line edit, slider and spin box. A window never makes one itself: the bind
// operations of a parameter box do (EkParamBox::BindCheckBox and its kin).
#include "EkParam.h"
#include "EkParamWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QSpinBox>
#include <QString>

// What the six kinds share. The editor holds its widget through a guarded
// pointer: windows close and delete their widgets while the parameters live
// on, and an editor whose widget is gone behaves as one without widget. Bind
// runs the same five steps for every kind: nothing without widget or
// parameter; the parameter's remark as tool tip, translated in the editor
// class's own context; the kind's set-up; the current value shown; and only
// then the widget's change signal connected, so nothing the first steps do
// is written back.
template <typename Widget>
class EkParamWidgetOf : public EkParamWidget {
public:
    void Bind() final
    {
        if (m_widget.isNull() || m_param == nullptr)
            return;
        m_widget->setToolTip(Translate(m_param->Remark));
        SetUp();
        ShowValue(m_param->GetValue());
        Connect();
    }

    // The widget edited; null once it is gone.
    Widget* BoundWidget() const { return m_widget.data(); }

protected:
    EkParamWidgetOf(int kind, QWidget* widget) : EkParamWidget(kind), m_widget(qobject_cast<Widget*>(widget)) {}

    // The kind's own set-up of the widget (step 3 of Bind).
    virtual void SetUp() {}
    // The widget's change signal to the kind's slot (step 5 of Bind).
    virtual void Connect() = 0;

    // The translation in the concrete editor class's context (its class
    // name), asked by name: the texts are known only at run time, and
    // lupdate, which cannot take them, reads a tr() through a pointer as a
    // mistake.
    QString Translate(const std::string& text) const
    {
        return QCoreApplication::translate(metaObject()->className(), text.c_str());
    }
    // What every slot does with the widget's new value.
    void Write(const QVariant& value)
    {
        if (m_param != nullptr)
            m_param->SetValue(value, this);
    }
    // The parameter's limits, when it has both, replace the widget's range.
    template <typename Number>
    void ApplyRange()
    {
        if (m_param->m_minValue.isValid() && m_param->m_maxValue.isValid()) {
            m_widget->setMinimum(m_param->m_minValue.template value<Number>());
            m_widget->setMaximum(m_param->m_maxValue.template value<Number>());
        }
    }

    QPointer<Widget> m_widget;
};

class EkParamWidgetComboBox : public EkParamWidgetOf<QComboBox> {
    Q_OBJECT
public:
    explicit EkParamWidgetComboBox(QWidget* widget);
    void ShowValue(const QVariant& value) override;
public slots:
    void on_QComboBox_currentIndexChanged(int index);
protected:
    void SetUp() override;
    void Connect() override;
};

class EkParamWidgetDoubleSpinBox : public EkParamWidgetOf<QDoubleSpinBox> {
    Q_OBJECT
public:
    explicit EkParamWidgetDoubleSpinBox(QWidget* widget);
    void ShowValue(const QVariant& value) override;
public slots:
    void on_QDoubleSpinBox_valueChanged(double value);
protected:
    void SetUp() override;
    void Connect() override;
};

class EkParamWidgetSlider : public EkParamWidgetOf<QSlider> {
    Q_OBJECT
public:
    explicit EkParamWidgetSlider(QWidget* widget);
    void ShowValue(const QVariant& value) override;
public slots:
    void on_QSlider_valueChanged(int value);
protected:
    void SetUp() override;
    void Connect() override;
};

class EkParamWidgetCheckBox : public EkParamWidgetOf<QCheckBox> {
    Q_OBJECT
public:
    explicit EkParamWidgetCheckBox(QWidget* widget);
    void ShowValue(const QVariant& value) override;
public slots:
    void on_QCheckBox_stateChanged(int state);
protected:
    void SetUp() override;
    void Connect() override;
private:
    bool m_reverse = true;
};

class EkParamWidgetSpinBox : public EkParamWidgetOf<QSpinBox> {
    Q_OBJECT
public:
    explicit EkParamWidgetSpinBox(QWidget* widget);
    void ShowValue(const QVariant& value) override;
public slots:
    void on_QSpinBox_valueChanged(int value);
protected:
    void SetUp() override;
    void Connect() override;
};

class EkParamWidgetLineEdit : public EkParamWidgetOf<QLineEdit> {
    Q_OBJECT
public:
    explicit EkParamWidgetLineEdit(QLineEdit* widget);
    void ShowValue(const QVariant& value) override;
public slots:
    void on_QLineEdit_textChanged(QString text);
protected:
    void Connect() override;
};
