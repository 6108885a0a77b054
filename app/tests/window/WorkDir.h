#pragma once

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Every test runs in a fresh temporary working folder, since "language.ini"
// is addressed relative to the working folder.
class WorkDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    }
    void TearDown() override { QDir::setCurrent(m_previous); }

    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};
