#include "EkParamBox.h"

#include "EkParamWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>

EkParamBox::EkParamBox(EkParamMgr* mgr) : m_mgr(mgr)
{
    m_mgr->AddListener(this, &EkParamBox::OnParamValueChanged);
}

EkParamBox::~EkParamBox()
{
    m_mgr->RemoveListener(this, &EkParamBox::OnParamValueChanged);
    m_uids.clear();
    m_handlers.Clear();
}

EkParam* EkParamBox::AddParam(const std::string& uid)
{
    EkParam* param = m_mgr->FindParam(uid);
    if (param != nullptr)
        m_uids.insert(uid);
    return param;
}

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

bool EkParamBox::AddHandler(void* receiver, EkParamChangedHandler handler)
{
    return m_handlers.Insert(receiver, handler);
}

bool EkParamBox::RemoveHandler(void* receiver, EkParamChangedHandler handler)
{
    return m_handlers.Remove(receiver, handler);
}

void EkParamBox::OnParamValueChanged(void* receiver, EkParam* sender, EkVariant oldValue)
{
    auto* box = static_cast<EkParamBox*>(receiver);
    if (box == nullptr || sender == nullptr)
        return;
    if (box->m_uids.count(sender->GetUid()) == 0)
        return;
    box->m_handlers.CallAll(sender, oldValue);
}

std::shared_ptr<EkParamBox> CreateParamBox()
{
    return g_paramMgr.CreateParamBox();
}
