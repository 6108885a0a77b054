/*
 * Captures Qt log output for the span of one scope so a test can assert on it. Building a
 * LogCapture swaps in a static handler that finds the live object through s_current and appends to
 * its list under a lock; destruction puts the earlier handler back. One instance may live at a
 * time, as there is a single s_current.
 */
#pragma once
// Helpers shared by the serializer and definitions tests.
#include <QtGlobal>
#include <QString>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Collects what goes through Qt's message handler while it lives.
class LogCapture {
public:
    LogCapture()
    {
        // Set before the handler is installed, so the first message already finds its target.
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::Handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::pair<QtMsgType, std::string>> Messages()
    {
        // Returns a copy made under the lock, so callers can loop over it while other threads
        // still log.
        std::lock_guard<std::mutex> guard(m_lock);
        return m_messages;
    }
    // Every message of that type or worse, one per line.
    std::string Text(QtMsgType atLeast = QtDebugMsg)
    {
        std::string text;
        for (const auto& message : Messages()) {
            if (Rank(message.first) >= Rank(atLeast))
                text += message.second + "\n";
        }
        return text;
    }

private:
    // QtMsgType values are not in order of severity (QtInfoMsg is numbered after QtFatalMsg), so
    // comparing them directly would misplace info messages.
    static int Rank(QtMsgType type)
    {
        switch (type) {
        case QtDebugMsg: return 0;
        case QtInfoMsg: return 1;
        case QtWarningMsg: return 2;
        case QtCriticalMsg: return 3;
        case QtFatalMsg: return 4;
        }
        return 0;
    }
    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        LogCapture* current = s_current;
        if (current == nullptr)
            return;
        std::lock_guard<std::mutex> guard(current->m_lock);
        current->m_messages.emplace_back(type, text.toStdString());
    }
    std::mutex m_lock;
    std::vector<std::pair<QtMsgType, std::string>> m_messages;
    QtMessageHandler m_previous;
    static inline LogCapture* s_current = nullptr;
};
