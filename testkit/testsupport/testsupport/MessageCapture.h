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
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageCapture::Handle);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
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
        if (s_current == nullptr)
            return;
        std::lock_guard<std::mutex> guard(s_current->m_lock);
        s_current->m_messages.emplace_back(type, text.toStdString());
    }

    mutable std::mutex m_lock;
    std::vector<std::pair<QtMsgType, std::string>> m_messages;
    static inline MessageCapture* s_current = nullptr;
    QtMessageHandler m_previous;
};

} // namespace testsupport
