#pragma once

namespace netfacade {

// True when the packet-capture library answers (it lists the adapters).
bool captureDriverInstalled();

// Tells the user when the packet-capture library does not answer. Nothing is
// installed; the caller goes on either way.
void checkCaptureDriver();

} // namespace netfacade
