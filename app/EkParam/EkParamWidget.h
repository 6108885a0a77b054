#pragma once
// Editors: each ties one parameter to one Qt input widget, both ways. A
// parameter owns its editors; an editor only uses its widget. Windows close
// and delete their widgets while the parameters live on, so every editor
// holds its widget through a guarded pointer and behaves as an editor without
// widget once the widget is gone.
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <string>

class EkParam;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSlider;
class QSpinBox;
class QWidget;

class EkParamWidget : public QObject {
    Q_OBJECT
public:
    explicit EkParamWidget(int kind);
    ~EkParamWidget() override;

    // Shows a value in the widget without writing it back.
    virtual void ShowValue(const QVariant& value) = 0;
    // Sets the widget up from the parameter, shows its value, and only then
    // connects the widget's change signal.
    virtual void Bind() = 0;

    int Kind() const { return m_kind; }
    EkParam* Param() const { return m_param; }
    void SetParam(EkParam* param) { m_param = param; }

protected:
    int m_kind;
    EkParam* m_param = nullptr;
};

class EkParamWidgetComboBox : public EkParamWidget {
    Q_OBJECT
public:
    explicit EkParamWidgetComboBox(QWidget* widget);
    void ShowValue(const QVariant& value) override;
    void Bind() override;
public slots:
    void on_QComboBox_currentIndexChanged(int index);
private:
    QPointer<QComboBox> m_widget;
};

class EkParamWidgetDoubleSpinBox : public EkParamWidget {
    Q_OBJECT
public:
    explicit EkParamWidgetDoubleSpinBox(QWidget* widget);
    void ShowValue(const QVariant& value) override;
    void Bind() override;
public slots:
    void on_QDoubleSpinBox_valueChanged(double value);
private:
    QPointer<QDoubleSpinBox> m_widget;
};

class EkParamWidgetSlider : public EkParamWidget {
    Q_OBJECT
public:
    explicit EkParamWidgetSlider(QWidget* widget);
    void ShowValue(const QVariant& value) override;
    void Bind() override;
public slots:
    void on_QSlider_valueChanged(int value);
private:
    QPointer<QSlider> m_widget;
};

class EkParamWidgetCheckBox : public EkParamWidget {
    Q_OBJECT
public:
    explicit EkParamWidgetCheckBox(QWidget* widget);
    void ShowValue(const QVariant& value) override;
    void Bind() override;
public slots:
    void on_QCheckBox_stateChanged(int state);
private:
    QPointer<QCheckBox> m_widget;
    bool m_reverse = true;
};

class EkParamWidgetSpinBox : public EkParamWidget {
    Q_OBJECT
public:
    explicit EkParamWidgetSpinBox(QWidget* widget);
    void ShowValue(const QVariant& value) override;
    void Bind() override;
public slots:
    void on_QSpinBox_valueChanged(int value);
private:
    QPointer<QSpinBox> m_widget;
};

class EkParamWidgetLineEdit : public EkParamWidget {
    Q_OBJECT
public:
    explicit EkParamWidgetLineEdit(QLineEdit* widget);
    void ShowValue(const QVariant& value) override;
    void Bind() override;
public slots:
    void on_QLineEdit_textChanged(QString text);
private:
    QPointer<QLineEdit> m_widget;
};

// The leading signed decimal number of the text (blanks skipped, the rest
// ignored); 0 when there is none, the nearest 64-bit limit when it is larger.
long long StringToInt64(const std::string& text);
