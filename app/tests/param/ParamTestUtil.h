#pragma once
// Helpers shared by the parameter model tests.
#include "EkParam.h"
#include "EkParamMgr.h"
#include "EkParamWidget.h"
#include "testsupport/MessageCapture.h"

#include <QString>
#include <QtGlobal>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Places a parameter in a box the way the definitions loader does: box index
// set and the manager registered as its observer.
inline EkParam* AddDefinedParam(EkParamMgr& mgr, std::unique_ptr<EkParam> param, int box = 0)
{
    EkParam* raw = param.get();
    raw->m_boxIndex = box;
    raw->AddObserver(&mgr, &EkParamMgr::OnParamValueChanged);
    mgr.GetBoxParams(box)[raw->GetUid()] = std::move(param);
    return raw;
}

inline EkParam* AddDefinedParam(EkParamMgr& mgr, const std::string& uid, const QVariant& value, int box = 0)
{
    return AddDefinedParam(mgr, std::make_unique<EkParam>(uid, uid, "remark of " + uid, value), box);
}

// An editor without a widget that counts what the parameter asks of it and
// can write like a real editor does.
class RecordingEditor : public EkParamWidget {
public:
    explicit RecordingEditor(bool* destroyed = nullptr) : EkParamWidget(99), m_destroyed(destroyed) {}
    ~RecordingEditor() override
    {
        if (m_destroyed != nullptr)
            *m_destroyed = true;
    }
    void ShowValue(const QVariant& value) override { shown.push_back(value); }
    void Bind() override
    {
        ++binds;
        paramAtBind = m_param;
    }
    void Write(const QVariant& value) { m_param->SetValue(value, this); }

    std::vector<QVariant> shown;
    int binds = 0;
    EkParam* paramAtBind = nullptr;

private:
    bool* m_destroyed;
};

using testsupport::MessageCapture;
