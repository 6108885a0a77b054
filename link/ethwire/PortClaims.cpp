/*
 * Hands out port numbers that no other link of the machine holds, using named shared-memory
 * objects as markers. PortClaims walks through candidate numbers under the machine lock, and
 * tryClaim looks for each name and creates it through the store. The lock has to span both steps,
 * or two processes could find the same name free. The local number claimed first is the starting
 * point for the board port, which then replaces it as the port number.
 */
#include "ethwire/PortClaims.h"

#include "platform/NamedObjects.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>

namespace ethwire {

ClaimHandle::~ClaimHandle() = default;
ClaimStore::~ClaimStore() = default;

namespace {

class SharedMemoryClaim : public ClaimHandle {
public:
    explicit SharedMemoryClaim(plat::SharedMemory memory) : m_memory(std::move(memory)) {}

private:
    plat::SharedMemory m_memory;
};

// Only the existence of the object matters: 10 bytes that are never used.
constexpr std::size_t kClaimSize = 10;

class MachineClaimStore : public ClaimStore {
public:
    bool exists(const std::string& name) override
    {
        // The probe object is local, so looking does not keep the name held after the return.
        plat::SharedMemory probe;
        return probe.openExisting(name);
    }

    std::unique_ptr<ClaimHandle> create(const std::string& name, int& errorCode,
                                        std::string& errorText) override
    {
        plat::SharedMemory memory;
        // Cleared first so that the code reported below cannot be a leftover from an earlier call.
        errno = 0;
        if (!memory.create(name, kClaimSize)) {
            errorCode = errno;
            errorText = memory.errorText();
            return nullptr;
        }
        // Creation can succeed by opening an object that is already there, so success alone does
        // not prove the claim is ours.
        if (memory.alreadyExisted()) {
            // Somebody outside the mutex got there first: not ours.
            errorCode = EEXIST;
            errorText = "claim " + name + " is held elsewhere";
            return nullptr;
        }
        return std::make_unique<SharedMemoryClaim>(std::move(memory));
    }

    bool lockMachine() override
    {
        // The mutex is opened at the first use and kept open; an open that failed is tried again
        // at the next call.
        if (!m_mutex.isOpen() && !m_mutex.open(kPortsMutexName))
            return false;
        return m_mutex.lock();
    }

    void unlockMachine() override { m_mutex.unlock(); }

private:
    plat::NamedMutex m_mutex;
};

// Holds the machine lock for one scope. Taking it can fail, so users must ask locked() before they
// look and create; the destructor unlocks only what was obtained.
class MachineLock {
public:
    explicit MachineLock(ClaimStore& store) : m_store(store), m_locked(store.lockMachine()) {}
    ~MachineLock()
    {
        if (m_locked)
            m_store.unlockMachine();
    }
    bool locked() const { return m_locked; }

private:
    ClaimStore& m_store;
    bool m_locked;
};

} // namespace

std::unique_ptr<ClaimStore> makeMachineClaimStore()
{
    return std::make_unique<MachineClaimStore>();
}

std::string localPortClaimName(std::uint32_t n)
{
    char name[64];
    std::snprintf(name, sizeof name, "Global//DravikPorts%u", n);
    return name;
}

std::string boardPortClaimName(std::uint32_t f, std::uint64_t boardMac)
{
    char name[64];
    // The number and the MAC are both written in decimal: at most 19 + 10 + 20 characters, which
    // fits the 64 bytes with the terminator.
    std::snprintf(name, sizeof name, "Global//DravikPorts%u%" PRIu64, f, boardMac);
    return name;
}

PortClaims::PortClaims(ClaimStore* store)
{
    if (store == nullptr) {
        m_ownStore = makeMachineClaimStore();
        store = m_ownStore.get();
    }
    m_store = store;
}

PortClaims::~PortClaims()
{
    // Releasing here, in the destructor body, means the claims go while the store and its lock
    // still exist.
    ReleaseLocalPort();
}

std::unique_ptr<ClaimHandle> PortClaims::tryClaim(const std::string& name, UserMessages& told, bool& reported)
{
    if (m_store->exists(name))
        return nullptr;
    int code = 0;
    std::string text;
    auto claim = m_store->create(name, code, text);
    if (!claim && !reported) {
        // One box per claim attempt: a store that fails for every name would
        // otherwise ask the user thousands of times.
        reported = true;
        char message[512];
        std::snprintf(message, sizeof message, "%s failed with error %d: %s", "CreateFileMapping",
                      code, text.c_str());
        told.addError(message);
    }
    return claim;
}

bool PortClaims::ClaimLocalPort(UserMessages& told, bool tellWhenFull)
{
    // A held claim is left as it is, and so is m_port, which may by now be the board port instead
    // of the number claimed here.
    if (m_localClaim)
        return true;
    bool found = false;
    {
        MachineLock lock(*m_store);
        bool reported = false;
        // Without the machine lock the loop makes no attempt at all, because looking and creating
        // could then interleave with another process.
        for (std::uint32_t n = 1; n <= kMaxLocalPort && lock.locked(); ++n) {
            auto claim = tryClaim(localPortClaimName(n), told, reported);
            if (claim) {
                m_localClaim = std::move(claim);
                m_port = n;
                found = true;
                break;
            }
        }
    }
    if (!found && tellWhenFull)
        told.add(plat::bilingualMessage("The number of connections exceeds the upper limit",
                                        PLAT_TRANSLATE_NOOP("UserMessage", "连接数超出上限")));
    return found;
}

void PortClaims::ReleaseLocalPort()
{
    // The claims are dropped whether or not the lock was obtained; only taking a name depends on
    // it.
    MachineLock lock(*m_store);
    m_boardClaim.reset();
    m_localClaim.reset();
    m_boardMac = 0;
    m_port = 0;
}

bool PortClaims::ClaimBoardPort(std::uint64_t boardMac, UserMessages& told)
{
    if (m_boardClaim && boardMac == m_boardMac)
        return true;
    bool found = false;
    {
        MachineLock lock(*m_store);
        m_boardClaim.reset();
        m_boardMac = 0;
        bool reported = false;
        for (std::uint32_t i = 0; i < kBoardPortModulus && lock.locked(); ++i) {
            // From m_port 300 the first try is 300 % 255 = 45. From 254 the tries are 254, then 1
            // in place of 0, then 1 again, then 2.
            std::uint32_t f = (m_port + i) % kBoardPortModulus;
            if (f == 0)
                f = 1;
            auto claim = tryClaim(boardPortClaimName(f, boardMac), told, reported);
            if (claim) {
                m_boardClaim = std::move(claim);
                m_boardMac = boardMac;
                // The port number changes to f, but the local claim stays held under its own
                // number until ReleaseLocalPort.
                m_port = f;
                found = true;
                break;
            }
        }
    }
    if (!found)
        told.add(plat::bilingualMessage("The number of board socket connections exceeds the upper limit",
                                        PLAT_TRANSLATE_NOOP("UserMessage", "当前板卡socket连接数超出上限")));
    return found;
}

} // namespace ethwire
