#pragma once

// What the operator is to be told, gathered by link code that holds locks
// and shown by whoever holds none any more. A modal box waits for the
// operator; shown under the machine-wide claims mutex or a link's locks it
// would stall every other link until somebody clicks OK, and on a link thread
// it would wait for the GUI thread while the GUI thread may wait for the lock.

#include "platform/MessageBox.h"

#include <string>
#include <utility>
#include <vector>

namespace ethwire {

class UserMessages {
public:
    void add(plat::UserMessage message)
    {
        if (!message.empty())
            m_messages.push_back(std::move(message));
    }
    // A message with an English text only, titled "Error".
    void addError(std::string text) { add(plat::UserMessage{"Error", std::move(text)}); }

    bool empty() const { return m_messages.empty(); }
    const std::vector<plat::UserMessage>& all() const { return m_messages; }

    // Shows every message in the order it arose and forgets them. Only for
    // a caller that holds no lock.
    void show()
    {
        std::vector<plat::UserMessage> shown;
        shown.swap(m_messages);
        for (plat::UserMessage& m : shown)
            m.show();
    }

    // As show(), without waiting for the operator: for a link thread that the
    // GUI thread may be joining.
    void post()
    {
        std::vector<plat::UserMessage> shown;
        shown.swap(m_messages);
        for (plat::UserMessage& m : shown)
            m.post();
    }

private:
    std::vector<plat::UserMessage> m_messages;
};

} // namespace ethwire
