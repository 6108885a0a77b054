/*
 * Probes the packet-capture library by listing its adapters, and warns the user when that fails.
 */
#include "CaptureDriverCheck.h"

#include "platform/MessageBox.h"

#include <pcap/pcap.h>

namespace netfacade {

bool captureDriverInstalled()
{
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* adapters = nullptr;
    if (::pcap_findalldevs(&adapters, error) != 0)
        return false;
    ::pcap_freealldevs(adapters);
    // The call's success is what counts: an empty adapter list still gives true.
    return true;
}

void checkCaptureDriver()
{
    if (captureDriverInstalled())
        return;
    plat::showMessageBox("Error",
                         "WinPcap(4.1.3) doesn't seem to be found. Please install WinPcap(4.1.3) first!",
                         plat::MessageIcon::Warning);
}

} // namespace netfacade
