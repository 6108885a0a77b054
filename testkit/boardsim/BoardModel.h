#pragma once

// The device side of the simulated board: what it answers to a message. The
// protocol front end (BoardSim) calls it on its own thread for each complete
// message; later subsystems teach it board commands by subclassing.

#include "boardsim/BoardRecord.h"

#include "ethwire/BoardInfoProbe.h"
#include "ethwire/LinkVocabulary.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace testkit {

class BoardModel {
public:
    virtual ~BoardModel() = default;

    // The reply to a command; empty sends none.
    virtual std::vector<std::uint8_t> onCommand(const SimMessage& command) = 0;
    // The status a swath command is acknowledged with; nullopt sends no
    // acknowledgement.
    virtual std::optional<ethwire::SwathAckStatus> onSwathCommand(const SimMessage& command) = 0;
    // Bytes of the data transfer that follows `message` (0: not known, the
    // board then cannot tell when the data is complete).
    virtual std::uint64_t expectedDataLength(const SimMessage& message) = 0;
    // The reply message to an accepted swath command once the data that
    // follows it is complete (`data` cut to the expected length), or at once
    // after the acknowledgement when no data is expected; empty sends none.
    virtual std::vector<std::uint8_t> onSwathDataComplete(const SimMessage& command,
                                                          const std::vector<std::uint8_t>& data);
    // How much later than at once the reply to `command` leaves; asked after
    // onCommand (or onSwathDataComplete) has made it.
    virtual std::uint32_t replyDelayMs(const SimMessage& command);
    // How much later than at once the acknowledgement of a swath command
    // leaves; asked after onSwathCommand. kAckWhenAskedAgain holds it until
    // the next swath command arrives on the connection, so that it is late
    // whatever the host's timing: it leaves only once the host, having heard
    // nothing, has sent the command again.
    virtual std::uint32_t swathAckDelayMs(const SimMessage& command);
    // The reply to a swath command goes out a second time this much after
    // the first (0, the default: once); asked after replyDelayMs.
    virtual std::uint32_t swathReplyAgainMs(const SimMessage& command);
    static constexpr std::uint32_t kAckWhenAskedAgain = 0xFFFFFFFFu;
    // A reply the board sends again on its own, every `everyMs`, on the
    // connection `command` came on: a board stuck repeating an answer.
    // Asked after the command's own reply; nullopt (the default) ends a
    // repetition begun on that connection before.
    struct Repeat {
        std::vector<std::uint8_t> reply;
        std::uint32_t everyMs = 0;
    };
    virtual std::optional<Repeat> repeatAfter(const SimMessage& command);
    // The board-information reply, over the link and on the TCP test
    // service; empty sends none. Default: a board of the product line that
    // belongs to no group.
    virtual std::vector<std::uint8_t> boardInfoReply();
};

// Default model: answers the board-information query as a board does,
// echoes every other command's bytes (a responder, when set, answers every
// command instead), accepts swath commands, and expects data of a settable
// length. Setters may be called from any thread.
class EchoBoardModel : public BoardModel {
public:
    using Responder = std::function<std::vector<std::uint8_t>(const SimMessage&)>;

    void setResponder(Responder responder);
    void setSwathStatus(std::optional<ethwire::SwathAckStatus> status);
    void setExpectedDataLength(std::uint64_t length);
    // What the board reports about itself; nullopt: it does not answer the
    // query at all.
    void setBoardInfo(std::optional<ethwire::BoardInfo> info);

    std::vector<std::uint8_t> onCommand(const SimMessage& command) override;
    std::optional<ethwire::SwathAckStatus> onSwathCommand(const SimMessage& command) override;
    std::uint64_t expectedDataLength(const SimMessage& message) override;
    std::vector<std::uint8_t> boardInfoReply() override;

private:
    std::mutex m_mutex;
    Responder m_responder;
    std::optional<ethwire::SwathAckStatus> m_swathStatus = ethwire::SwathAckStatus::Accepted;
    std::uint64_t m_expectedDataLength = 0;
    std::optional<ethwire::BoardInfo> m_boardInfo = ethwire::BoardInfo();
};

} // namespace testkit
