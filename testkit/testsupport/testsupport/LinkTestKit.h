#pragma once

// Fixture pieces the raw-socket and the packet-capture link tests share: the
// Lwl export table both libraries are driven through, a recorder of the
// message boxes a link shows, a sink that holds boxes open, what is left of
// a handle or a list after its library freed it, and a close beside a reply
// still awaited.

#include "ethwire/Lwl.h"

#include "platform/Library.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define LINKTEST_FREED_MEMORY_KNOWN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LINKTEST_FREED_MEMORY_KNOWN 1
#endif
#endif
#ifdef LINKTEST_FREED_MEMORY_KNOWN
#include <sanitizer/asan_interface.h>
#endif

namespace linktest {

// Every export network binds, resolved by name. The TCP pair stays null for
// a library loaded without it.
struct LwlTable {
    LwlCreateFn create = nullptr;
    LwlDeleteFn destroy = nullptr;
    LwlOpenFn open = nullptr;
    LwlCloseFn close = nullptr;
    LwlOpenTCPFn openTcp = nullptr;
    LwlCloseTCPFn closeTcp = nullptr;
    LwlSendCMDFn sendCmd = nullptr;
    LwlSendSwathCMDFn sendSwathCmd = nullptr;
    LwlSendSwathDataFn sendSwathData = nullptr;
    LwlSendDataFn sendData = nullptr;
    LwlReceiveFn receive = nullptr;
    LwlCleanRecvBufferFn cleanRecvBuffer = nullptr;
    LwlResetMTUFn resetMtu = nullptr;
    LwlResetSwathDataWaitTimeoutFn resetDataWait = nullptr;
    LwlLimitSendSpeedFn limitSendSpeed = nullptr;
    LwlOpenSwathResendFn openSwathResend = nullptr;
    LwlResetSendSpeedFn resetSendSpeed = nullptr;
    LwlTestAdapterFn testAdapter = nullptr;
    LwlSearchPrinterListFn searchList = nullptr;
    LwlReleasePrinterListFn releaseList = nullptr;
    LwlSearchPrinterGroupFn searchGroup = nullptr;
    LwlReleasePrinterGroupFn releaseGroup = nullptr;
    GetCompileTimeFn compileTime = nullptr;
};

// Binds the table from `library`, the TCP pair only when `withTcp`. Adds a
// test failure for each missing export; true when none was missing.
inline bool bindLwlTable(plat::Library& library, LwlTable& t, bool withTcp)
{
    bool all = true;
    const auto bind = [&](auto& slot, const char* name) {
        slot = library.function<std::remove_reference_t<decltype(slot)>>(name);
        if (slot == nullptr) {
            ADD_FAILURE() << "missing export " << name;
            all = false;
        }
    };
    bind(t.create, "LwlCreate");
    bind(t.destroy, "LwlDelete");
    bind(t.open, "LwlOpen");
    bind(t.close, "LwlClose");
    if (withTcp) {
        bind(t.openTcp, "LwlOpenTCP");
        bind(t.closeTcp, "LwlCloseTCP");
    }
    bind(t.sendCmd, "LwlSendCMD");
    bind(t.sendSwathCmd, "LwlSendSwathCMD");
    bind(t.sendSwathData, "LwlSendSwathData");
    bind(t.sendData, "LwlSendData");
    bind(t.receive, "LwlReceive");
    bind(t.cleanRecvBuffer, "LwlCleanRecvBuffer");
    bind(t.resetMtu, "LwlResetMTU");
    bind(t.resetDataWait, "LwlResetSwathDataWaitTimeout");
    bind(t.limitSendSpeed, "LwlLimitSendSpeed");
    bind(t.openSwathResend, "LwlOpenSwathResend");
    bind(t.resetSendSpeed, "LwlResetSendSpeed");
    bind(t.testAdapter, "LwlTestAdapter");
    bind(t.searchList, "LwlSearchPrinterList");
    bind(t.releaseList, "LwlReleasePrinterList");
    bind(t.searchGroup, "LwlSearchPrinterGroup");
    bind(t.releaseGroup, "LwlReleasePrinterGroup");
    bind(t.compileTime, "GetCompileTime");
    return all;
}

// The link port claims this process holds (a link's claim keeps its named
// object open): the object names, such as "/dev/shm/DravikPorts3".
inline std::set<std::string> heldPortClaims()
{
    std::set<std::string> held;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        const std::string target = std::filesystem::read_symlink(entry.path(), unreadable).string();
        if (!unreadable && target.rfind("/dev/shm/DravikPorts", 0) == 0)
            held.insert(target);
    }
    return held;
}

// Whether the memory at `p` has gone back to the allocator. Only a build
// under AddressSanitizer can tell (freed memory stays marked there); other
// builds give no answer.
inline std::optional<bool> memoryFreed(const void* p)
{
#ifdef LINKTEST_FREED_MEMORY_KNOWN
    return __asan_address_is_poisoned(p) != 0;
#else
    (void)p;
    return std::nullopt;
#endif
}

// Adds a failure when `p` is known to be still allocated.
inline void expectFreed(const void* p, const std::string& what)
{
    const std::optional<bool> freed = memoryFreed(p);
    EXPECT_TRUE(!freed || *freed) << what << " is still allocated";
}

// Takes every message box as "title: text" while installed; the link's
// threads may show one at any time, hence the lock.
class MessageRecorder {
public:
    MessageRecorder() = default;
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;
    ~MessageRecorder() { remove(); }

    void install()
    {
        plat::setMessageBoxSink([this](const std::string& title, const std::string& text, plat::MessageIcon) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_messages.push_back(title + ": " + text);
        });
    }
    static void remove() { plat::setMessageBoxSink({}); }

    std::vector<std::string> messages()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_messages;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_messages.clear();
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_messages;
};

// Holds open every box whose "title: text" passes `holdIf` until released;
// others pass at once. All are recorded. A box held open stands for a modal
// box, which holds its caller until the operator clicks.
class HeldBoxes {
public:
    // The sink gives up holding a box after this, so that a failing test ends.
    static constexpr std::chrono::seconds kLongestHold{30};

    explicit HeldBoxes(std::function<bool(const std::string&)> holdIf) : m_holdIf(std::move(holdIf))
    {
        plat::setMessageBoxSink([this](const std::string& title, const std::string& text, plat::MessageIcon) {
            const std::string box = title + ": " + text;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_shown.push_back(box);
            if (!m_holdIf(box))
                return;
            ++m_held;
            m_changed.notify_all();
            m_changed.wait_for(lock, kLongestHold, [this] { return m_released; });
        });
    }
    ~HeldBoxes()
    {
        release();
        plat::setMessageBoxSink({});
    }

    bool waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kLongestHold, [this] { return m_held > 0; });
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }
    std::vector<std::string> shown()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_shown;
    }

private:
    std::function<bool(const std::string&)> m_holdIf;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_shown;
    int m_held = 0;
    bool m_released = false;
};

// The longest a close beside a waiting receive may take here: far below
// kLongReceiveMs, the limit the receive is given, so a close that waits for
// the receive to time out shows as a failure.
constexpr int kLongReceiveMs = 120000;
constexpr auto kCloseDeadline = std::chrono::seconds(60);

// Runs `receive` (a wait for a reply from a board that sends none, limited
// to kLongReceiveMs) in a thread and, once that thread is on its way in,
// `close` from another. The close must end the wait: both return, the
// receive with nothing received.
inline void expectCloseEndsAWaitingReceive(const std::function<int()>& receive, const std::function<void()>& close)
{
    std::mutex lock;
    std::condition_variable changed;
    bool receiving = false;
    bool closed = false;
    std::optional<int> received;
    const auto note = [&](const std::function<void()>& change) {
        {
            std::lock_guard<std::mutex> guard(lock);
            change();
        }
        changed.notify_all();
    };
    std::thread reader([&] {
        note([&] { receiving = true; });
        const int n = receive();
        note([&] { received = n; });
    });
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return receiving; });
    guard.unlock();
    std::thread closer([&] {
        close();
        note([&] { closed = true; });
    });
    guard.lock();
    EXPECT_TRUE(changed.wait_for(guard, kCloseDeadline, [&] { return closed; }))
        << "the close waited for the receive's time limit";
    EXPECT_TRUE(changed.wait_for(guard, kCloseDeadline, [&] { return received.has_value(); }))
        << "the receive went on waiting after the close";
    guard.unlock();
    reader.join();
    closer.join();
    EXPECT_EQ(received.value_or(-1), 0) << "a receive ended by the close reports nothing received";
}

} // namespace linktest
