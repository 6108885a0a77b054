#pragma once
// Takes every platform message box as "title: text" while it lives; boxes
// come from worker threads too, hence the lock.
#include "platform/MessageBox.h"

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class BoxRecorder {
public:
    BoxRecorder()
    {
        plat::setMessageBoxSink([this](const std::string& title, const std::string& text, plat::MessageIcon) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_boxes.push_back(title + ": " + text);
        });
    }
    ~BoxRecorder() { plat::setMessageBoxSink({}); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    std::vector<std::string> boxes()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_boxes;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_boxes.clear();
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_boxes;
};

} // namespace testsupport
