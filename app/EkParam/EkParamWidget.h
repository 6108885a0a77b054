#pragma once
// The editor contract of the parameter model: an editor ties one parameter to
// one input widget, both ways. The parameter owns its editors and asks them
// to show values; the concrete Qt editors (EkParamSingleWidget.h,
// EkParamTableWidget.h) live in the widgets library, so the model itself
// needs no widget.
//
// Editors are GUI objects: the parameter calls ShowValue and Bind on the GUI
// thread only (EkParam.h says how a value set on another thread reaches them).
#include <QObject>
#include <QVariant>
#include <string>

class EkParam;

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

// The leading signed decimal number of the text (blanks skipped, the rest
// ignored); 0 when there is none, the nearest 64-bit limit when it is larger.
long long StringToInt64(const std::string& text);
