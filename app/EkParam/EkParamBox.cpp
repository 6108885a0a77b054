/*
 * Relays the manager's parameter changes to a box's own handlers, letting through only the uids
 * that AddParam put in the watched set.
 */
#include "EkParamBox.h"

EkParamBox::EkParamBox(EkParamMgr* mgr) : m_mgr(mgr)
{
    m_mgr->AddListener(this, &EkParamBox::OnParamValueChanged);
}

EkParamBox::~EkParamBox()
{
    // The listener was registered with a raw this pointer, so it must be removed before the box is
    // gone.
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
    // Compares the uid alone, not the box index, so a parameter of the same uid in another box
    // matches too.
    if (box->m_uids.count(sender->GetUid()) == 0)
        return;
    box->m_handlers.CallAll(sender, oldValue);
}

std::shared_ptr<EkParamBox> CreateParamBox()
{
    return g_paramMgr.CreateParamBox();
}
