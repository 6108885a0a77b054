/*
 * Holds one process-wide callable that tells whether a job runs; while it is empty, PrintBusy
 * answers false without calling.
 */
#include "MaintainGuard.h"

#include <utility>

namespace {

std::function<bool()>& BusyCheck()
{
    static std::function<bool()> check;
    return check;
}

} // namespace

void MaintainGuard::SetPrintBusyCheck(std::function<bool()> check)
{
    BusyCheck() = std::move(check);
}

bool MaintainGuard::PrintBusy()
{
    const std::function<bool()>& check = BusyCheck();
    return check && check();
}
