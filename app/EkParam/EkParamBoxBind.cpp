// The bind operations of a parameter box: each makes the Qt editor of its
// kind and hands it to the parameter. They live in the widgets library; the
// box itself is part of the model.
#include "EkParamBox.h"

#include "EkParamSingleWidget.h"
#include "EkParamTableWidget.h"

#include <QTableView>

template <typename Editor, typename Widget>
bool EkParamBox::BindEditor(const std::string& uid, Widget* widget)
{
    EkParam* param = AddParam(uid);
    if (param == nullptr)
        return false;
    param->AddWidget(std::make_unique<Editor>(widget));
    return true;
}

bool EkParamBox::BindCheckBox(const std::string& uid, QCheckBox* widget)
{
    return BindEditor<EkParamWidgetCheckBox>(uid, widget);
}

bool EkParamBox::BindComboBox(const std::string& uid, QComboBox* widget)
{
    return BindEditor<EkParamWidgetComboBox>(uid, widget);
}

bool EkParamBox::BindDoubleSpinBox(const std::string& uid, QDoubleSpinBox* widget)
{
    return BindEditor<EkParamWidgetDoubleSpinBox>(uid, widget);
}

bool EkParamBox::BindLineEdit(const std::string& uid, QLineEdit* widget)
{
    return BindEditor<EkParamWidgetLineEdit>(uid, widget);
}

bool EkParamBox::BindSlider(const std::string& uid, QSlider* widget)
{
    return BindEditor<EkParamWidgetSlider>(uid, widget);
}

bool EkParamBox::BindSpinBox(const std::string& uid, QSpinBox* widget)
{
    return BindEditor<EkParamWidgetSpinBox>(uid, widget);
}

bool EkParamBox::BindTable(const std::string& uid, QTableView* widget, int kind)
{
    EkParam* param = AddParam(uid);
    if (param == nullptr)
        return false;
    std::unique_ptr<EkParamWidget> editor;
    switch (kind) {
    case 1:
        editor = std::make_unique<EkParamWidgetTableDouble>(widget);
        break;
    case 2:
        editor = std::make_unique<EkParamWidgetTableColor>(widget);
        break;
    case 3:
        editor = std::make_unique<EkParamWidgetTableLeftTitle>(widget);
        break;
    default:
        // The uid stays watched: a box's watched set only grows.
        return false;
    }
    param->AddWidget(std::move(editor));
    return true;
}
