#pragma once

#include "testsupport/WorkFolder.h"

#include <QDir>
#include <QString>

// Every test runs in a fresh temporary working folder, since "language.ini"
// is addressed relative to the working folder.
class WorkDirTest : public testsupport::WorkFolderTest {
protected:
    QString path(const QString& name) const
    {
        return QString::fromStdString(WorkFolderTest::path(name.toStdString()));
    }
};
