/*
 * Loads one link library at run time, fills a table with its entry points and manages the single
 * link made through it. The calls build on each other: load(), then createLink(), then
 * setAddress() and open(). m_needsOpen ties the last two together: open() does real work only
 * while it is set, and setAddress(), close() and a failed open set it again.
 */
#include "LinkImporter.h"

#include "CaptureDriverCheck.h"
#include "NetworkFolder.h"

#include "platform/MessageBox.h"

#include <cstdio>
#include <cstring>

namespace netfacade {
namespace {

template <class F>
bool bind(plat::Library& library, const char* name, F& slot)
{
    // A missing entry leaves null in the slot.
    slot = library.function<F>(name);
    return slot != nullptr;
}

void consoleLine(const char* text)
{
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

LinkImporter::LinkImporter(Kind kind)
    : m_kind(kind)
    , m_fileName(kind == Kind::RawSocket ? "ethwire.120.x64.dll" : "framecap.100.x64.dll")
{
}

LinkImporter::~LinkImporter()
{
    unload();
}

// The link is closed and deleted while its library is still loaded, since both calls run code
// inside it. The table is cleared last, as its pointers mean nothing once the library is gone.
void LinkImporter::unload()
{
    if (m_library.isLoaded() && m_handle != nullptr) {
        m_lwl.Close(m_handle);
        m_lwl.Delete(m_handle);
    }
    m_handle = nullptr;
    m_library.unload();
    m_lwl = LwlTable();
}

bool LinkImporter::bindEntries()
{
    plat::Library& l = m_library;
    LwlTable& t = m_lwl;
    // The chain stops at the first missing entry; load() then unloads, which clears those already
    // bound.
    if (!(bind(l, "LwlTestAdapter", t.TestAdapter) && bind(l, "LwlSearchPrinterList", t.SearchPrinterList)
          && bind(l, "LwlReleasePrinterList", t.ReleasePrinterList)
          && bind(l, "LwlSearchPrinterGroup", t.SearchPrinterGroup)
          && bind(l, "LwlReleasePrinterGroup", t.ReleasePrinterGroup) && bind(l, "LwlCreate", t.Create)
          && bind(l, "LwlDelete", t.Delete) && bind(l, "LwlOpen", t.Open) && bind(l, "LwlClose", t.Close)))
        return false;
    (void)bind(l, "LwlCancelData", t.CancelData);
    (void)bind(l, "LwlDataLeftWhole", t.DataLeftWhole);
    if (m_kind == Kind::RawSocket)
        return bind(l, "LwlOpenTCP", t.OpenTCP) && bind(l, "LwlCloseTCP", t.CloseTCP)
            && bind(l, "LwlSendCMD", t.SendCMD) && bind(l, "LwlSendSwathCMD", t.SendSwathCMD)
            && bind(l, "LwlOpenSwathResend", t.OpenSwathResend) && bind(l, "LwlResetSendSpeed", t.ResetSendSpeed)
            && bind(l, "LwlLimitSendSpeed", t.LimitSendSpeed) && bind(l, "LwlResetMTU", t.ResetMTU)
            && bind(l, "LwlResetSwathDataWaitTimeout", t.ResetSwathDataWaitTimeout)
            && bind(l, "LwlSendSwathData", t.SendSwathData) && bind(l, "LwlSendData", t.SendData)
            && bind(l, "LwlReceive", t.Receive) && bind(l, "LwlCleanRecvBuffer", t.CleanRecvBuffer);
    // The packet-capture kind leaves OpenTCP, CloseTCP, LimitSendSpeed and
    // ResetSwathDataWaitTimeout null, so a caller must check these before using them.
    return bind(l, "LwlSendCMD", t.SendCMD) && bind(l, "LwlSendSwathCMD", t.SendSwathCMD)
        && bind(l, "LwlOpenSwathResend", t.OpenSwathResend) && bind(l, "LwlResetSendSpeed", t.ResetSendSpeed)
        && bind(l, "LwlResetMTU", t.ResetMTU) && bind(l, "LwlSendSwathData", t.SendSwathData)
        && bind(l, "LwlSendData", t.SendData) && bind(l, "LwlReceive", t.Receive)
        && bind(l, "LwlCleanRecvBuffer", t.CleanRecvBuffer);
}

bool LinkImporter::load()
{
    if (m_library.isLoaded())
        return true;
    // Only a warning: loading is tried whatever the check finds.
    if (m_kind == Kind::PacketCapture)
        checkCaptureDriver();

    const std::string path = networkFolder() + "/" + m_fileName;
    if (m_library.load(path) && bindEntries()) {
        consoleLine("成功加载所有函数");
        return true;
    }
    // The loader's own words: what is missing, and where it looked.
    plat::showMessageBox("Error", m_library.errorText(), plat::MessageIcon::Warning);
    consoleLine("未成功加载所有函数");
    // Comes after the message, which still needs the library object's error text.
    unload();
    return false;
}

bool LinkImporter::createLink()
{
    if (!m_library.isLoaded())
        return false;
    // A link that exists is kept, so repeated calls do not make a second one.
    if (m_handle == nullptr)
        m_handle = m_lwl.Create();
    return m_handle != nullptr;
}

void LinkImporter::setAddress(const char* adapterName, std::uint64_t localMac, std::uint64_t boardMac,
                              std::uint32_t localIp, std::uint32_t boardIp)
{
    // The reset fills the name with zeros. Copying at most 259 of its 260 bytes therefore leaves a
    // terminator, and a null name leaves it empty.
    m_address = OpenAddress();
    if (adapterName != nullptr)
        std::strncpy(m_address.adapterName, adapterName, sizeof m_address.adapterName - 1);
    m_address.localMac = localMac;
    m_address.boardMac = boardMac;
    m_address.localIp = localIp;
    m_address.boardIp = boardIp;
    // The link itself is not touched here; the next open() closes it and opens it with the new
    // address.
    m_needsOpen = true;
}

bool LinkImporter::open()
{
    if (!hasLink())
        return false;
    if (!m_needsOpen)
        return true;
    // Ends whatever the link had open before the new address is used.
    m_lwl.Close(m_handle);
    const OpenAddress& a = m_address;
    if (m_lwl.Open(m_handle, a.adapterName, a.localMac, a.boardMac, a.localIp, a.boardIp)) {
        m_needsOpen = false;
        return true;
    }
    // A failed open is closed as well, and the flag stays set so that the next call tries again.
    m_lwl.Close(m_handle);
    m_needsOpen = true;
    return false;
}

// The link object survives; only unload() deletes it.
void LinkImporter::close()
{
    if (hasLink())
        m_lwl.Close(m_handle);
    m_needsOpen = true;
}

} // namespace netfacade
