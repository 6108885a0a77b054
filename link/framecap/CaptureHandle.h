#pragma once

// Capture handles of the packet-capture library. Every open and close on the
// machine happens under the named mutex "DravikWPCAPLock", so that processes
// that open the same adapters do not meet inside the capture driver.

#include <cstdint>
#include <string>

struct pcap;

namespace framecap {

using CaptureHandle = pcap*;

// Opens `device` promiscuous with a snapshot of 8206 bytes and the given read
// timeout (1 ms when not positive). With `filter` only frames from
// `sourceMac` are captured; a filter that cannot be set fails the open. Null
// on failure, with the reason in `error` when given.
CaptureHandle OpenCaptureHandle(const char* device, int timeoutMs, bool filter, std::uint64_t sourceMac,
                                std::string* error = nullptr);
// Closes under the same mutex; null does nothing.
void CloseCaptureHandle(CaptureHandle handle);

} // namespace framecap
