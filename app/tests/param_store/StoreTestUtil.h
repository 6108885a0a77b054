#pragma once
// Helpers of the value store tests: a working folder of the test's own, and
// a parameter that counts the observers it tells.
#include "EkParam.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

// Runs the test inside a fresh temporary folder: the stores use paths
// relative to the working folder, as the program does.
class WorkFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.path().toStdString());
    }
    void TearDown() override { std::filesystem::current_path(m_previous); }

private:
    QTemporaryDir m_dir;
    std::filesystem::path m_previous;
};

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
