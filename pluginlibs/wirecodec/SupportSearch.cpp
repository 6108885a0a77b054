/*
 * Fetches the list of command flags once and answers later queries from the stored copy, so
 * searchSupportCmdList has to run before whetherSupport can report a command as unsupported.
 */
#include "wirecodec/SupportSearch.h"

#include "wirecodec/CmdRequest.h"

#include <QtDebug>

namespace wirecodec {

bool SupportSearch::searchSupportCmdList()
{
    // Cleared before the request, so a failed request leaves no entries from an earlier search.
    m_entries.clear();
    detail::Reply reply;
    if (!detail::request(1, 10, 0, reply)) {
        qDebug() << "proxyRequestNetStreamNoResend error";
        return false;
    }
    RawStream in = reply.stream();
    std::uint16_t result = 0;
    std::uint16_t count = 0;
    if (!in.pop(result) || !in.pop(count))
        return false;
    if (result != 0)
        return false;
    for (int i = 0; i < count; ++i) {
        Entry e;
        if (!in.pop(e.command) || !in.pop(e.flag))
            return false;
        m_entries.push_back(e);
    }
    return true;
}

bool SupportSearch::whetherSupport(int command)
{
    // With duplicate entries the first one decides.
    for (const Entry& e : m_entries)
        if (e.command == command)
            return e.flag == 1;
    return true;
}

} // namespace wirecodec
