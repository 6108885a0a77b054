/*
 * Binds a Qt table view to a parameter: the uid is added first, then the kind picks one of three
 * table editors, whose ownership passes to the parameter, so an unknown kind attaches no editor.
 */
#include "EkParamBox.h"

#include "EkParamTableWidget.h"

#include <QTableView>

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
