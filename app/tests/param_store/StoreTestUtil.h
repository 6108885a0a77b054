#pragma once
// Helpers of the value store tests: a working folder of the test's own, and
// a parameter that counts the observers it tells.
#include "EkParam.h"

#include "testsupport/WorkFolder.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

using testsupport::WorkFolderTest;

struct ObserverCount {
    int calls = 0;
    static void Observe(void* receiver, EkParam*, EkVariant, int32_t)
    {
        ++static_cast<ObserverCount*>(receiver)->calls;
    }
};

inline EkParam* AddParam(EkParamBoxMap& boxes, int box, const std::string& uid, const QVariant& value)
{
    auto param = std::make_unique<EkParam>(uid, "title of " + uid, "", value);
    param->m_boxIndex = box;
    EkParam* raw = param.get();
    boxes[box][uid] = std::move(param);
    return raw;
}
