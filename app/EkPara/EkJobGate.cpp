/*
 * Holds two replaceable callbacks, one for the console's job and one for the boards, and runs the
 * matching one at each question, so no answer is cached.
 */
#include "EkJobGate.h"

#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QtDebug>

#include <utility>

namespace {

// A function-local static is built on first use, so installing a test does not depend on static
// initialisation order.
std::function<bool()>& InstalledTest()
{
    static std::function<bool()> test;
    return test;
}

std::function<bool()>& InstalledBoardsTest()
{
    static std::function<bool()> test;
    return test;
}

} // namespace

namespace EkJobGate {

void SetActiveTest(std::function<bool()> test)
{
    InstalledTest() = std::move(test);
}

bool JobActive()
{
    const std::function<bool()>& test = InstalledTest();
    // Calling an empty std::function would throw, so emptiness is tested first.
    return test && test();
}

bool RefuseWhileJobActive(const char* action)
{
    if (!JobActive())
        return false;
    qWarning("%s refused: a print is running", action);
    plat::showMessageBox(QCoreApplication::translate("EkJobGate", "警告").toStdString(),
                         QCoreApplication::translate("EkJobGate", "正在打印，请先结束打印。").toStdString(),
                         plat::MessageIcon::Warning);
    return true;
}

void SetBoardsPrintingTest(std::function<bool()> test)
{
    InstalledBoardsTest() = std::move(test);
}

bool BoardsPrinting()
{
    const std::function<bool()>& test = InstalledBoardsTest();
    return test && test();
}

} // namespace EkJobGate
