#pragma once

// Machine-wide claims of link port numbers. A claim is a named object whose
// existence marks a number as taken; every process on the machine looks under
// the mutex "DravikPortsMutex" before it takes one. The objects live while a
// handle holds them, so the claims of a process that dies go with it.
//
// Two kinds: a link's own number N (1..65535, "Global//DravikPorts%d") taken
// when the link is created, and the port f (1..254) it uses towards one board
// ("Global//DravikPorts%d%I64u" with f and the board MAC), so two links of
// the machine never talk to the same board under the same port.

#include "ethwire/LinkMessages.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ethwire {

// One held claim; dropping it gives the name back.
class ClaimHandle {
public:
    virtual ~ClaimHandle();
};

// Where claims live. The machine-wide store is the default; tests put a store
// in front of it to make a creation fail.
class ClaimStore {
public:
    virtual ~ClaimStore();
    // Whether some handle of the machine holds the name.
    virtual bool exists(const std::string& name) = 0;
    // Creates the name. Null on failure, with the error code and text filled.
    virtual std::unique_ptr<ClaimHandle> create(const std::string& name, int& errorCode,
                                                std::string& errorText) = 0;
    // Serialises look-and-create across the machine.
    virtual bool lockMachine() = 0;
    virtual void unlockMachine() = 0;
};

// Named shared-memory objects under the "DravikPortsMutex" named mutex. Each
// store opens its own mutex handle, so stores of different threads and
// processes exclude each other alike.
std::unique_ptr<ClaimStore> makeMachineClaimStore();

constexpr const char* kPortsMutexName = "DravikPortsMutex";
constexpr std::uint32_t kMaxLocalPort = 65535;
constexpr std::uint32_t kBoardPortModulus = 255;

std::string localPortClaimName(std::uint32_t n);
std::string boardPortClaimName(std::uint32_t f, std::uint64_t boardMac);

class PortClaims {
public:
    // Null: the machine-wide store. A given store must outlive this object.
    explicit PortClaims(ClaimStore* store = nullptr);
    ~PortClaims();

    PortClaims(const PortClaims&) = delete;
    PortClaims& operator=(const PortClaims&) = delete;

    // Nothing here shows a box: what the user is to be told goes into `told`,
    // to be shown once the caller holds no lock.

    // Takes the lowest free N as the port number. False when every number
    // is taken; the raw-socket link then tells the user so, the capture link
    // fails without a word (`tellWhenFull` false).
    bool ClaimLocalPort(UserMessages& told, bool tellWhenFull = true);
    // Gives both claims back; the port number becomes 0.
    void ReleaseLocalPort();

    // Makes sure the port number is claimed for this board: the same board
    // keeps its claim; another board exchanges it for the first free
    // f = (port + i) mod 255 (0 read as 1). False when all are taken; the
    // old board's claim is then already gone.
    bool ClaimBoardPort(std::uint64_t boardMac, UserMessages& told);

    std::uint32_t portNumber() const { return m_port; }
    std::uint64_t claimedBoardMac() const { return m_boardMac; }
    bool hasLocalClaim() const { return m_localClaim != nullptr; }
    bool hasBoardClaim() const { return m_boardClaim != nullptr; }

private:
    // A name counts as free only when nobody holds it and this call made it.
    // A creation that fails is reported (once per claim attempt) and the
    // name counts as taken, so that two links never end up with the same
    // number.
    std::unique_ptr<ClaimHandle> tryClaim(const std::string& name, UserMessages& told, bool& reported);

    std::unique_ptr<ClaimStore> m_ownStore;
    ClaimStore* m_store;
    std::uint32_t m_port = 0;
    std::unique_ptr<ClaimHandle> m_localClaim;
    std::unique_ptr<ClaimHandle> m_boardClaim;
    std::uint64_t m_boardMac = 0;
};

} // namespace ethwire
