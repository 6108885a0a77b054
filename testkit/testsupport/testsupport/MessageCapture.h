#pragma once

// Collects what goes through Qt's message handler while it lives, from any
// thread.

#include <QString>
#include <QtGlobal>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class MessageCapture {
public:
    MessageCapture()
    {
        {
            std::lock_guard<std::mutex> guard(s_currentLock);
            s_current = this;
        }
        m_previous = qInstallMessageHandler(&MessageCapture::Handle);
    }
    // A thread that outlives the capture (a job command still on its way,
    // say) may log while it goes: the handler takes the capture under the
    // same lock, so it sees either this capture whole or none.
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
        std::lock_guard<std::mutex> guard(s_currentLock);
        s_current = nullptr;
    }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    std::vector<std::pair<QtMsgType, std::string>> Messages() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_messages;
    }
    bool Has(QtMsgType type, const std::string& text) const
    {
        for (const auto& m : Messages()) {
            if (m.first == type && m.second == text)
                return true;
        }
        return false;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_messages.clear();
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        std::lock_guard<std::mutex> current(s_currentLock);
        if (s_current == nullptr)
            return;
        std::lock_guard<std::mutex> guard(s_current->m_lock);
        s_current->m_messages.emplace_back(type, text.toStdString());
    }

    mutable std::mutex m_lock;
    std::vector<std::pair<QtMsgType, std::string>> m_messages;
    static inline std::mutex s_currentLock;
    static inline MessageCapture* s_current = nullptr;
    QtMessageHandler m_previous;
};

} // namespace testsupport
