#pragma once
// A pattern print's surroundings: the print process's test folder, print
// modes and parameters (board check off, the recording pass/format library
// bound), a print configuration that lists pattern files, and a pinned label
// font.
#include "PrintProcessEnv.h"

#include "EkCreatFont.h"

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace patterntest {

using namespace printprocess;

// The labels are drawn with the application font: pin one every machine has.
inline void PinLabelFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    QGuiApplication::setFont(font);
    ASSERT_EQ(QFontInfo(QGuiApplication::font()).family().toStdString(), "DejaVu Sans")
        << "fonts-dejavu-core must be installed";
}

// The configuration's one mode entry lists these pattern numbers and files.
inline void WritePatternList(const std::vector<std::pair<int, std::string>>& patterns)
{
    std::string list;
    for (const auto& p : patterns) {
        std::string path;
        for (char c : p.second)
            path += c == '\\' ? std::string("\\\\") : std::string(1, c);
        if (!list.empty())
            list += ",";
        list += "{\"PatternNum\": " + std::to_string(p.first) + ", \"PatternType\": \"t\", \"PatternPath\": \"" +
                path + "\"}";
    }
    std::string doc = kParaDocument;
    const std::string empty = "}], []]]";
    doc.replace(doc.find(empty), empty.size(), "}], [" + list + "]]]");
    testsupport::WriteFile("json/para.json", doc);
    ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
}

// The recorded input lines, each as a byte vector.
inline std::vector<std::vector<uint8_t>> RecordedLines(int lineBytes)
{
    std::vector<std::vector<uint8_t>> lines;
    const int count = Fake().inputLineCount();
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
        const int64_t size = Fake().copyInputLine(i, line.data(), lineBytes);
        line.resize(size < 0 ? 0 : static_cast<size_t>(std::min<int64_t>(size, lineBytes)));
        lines.push_back(line);
    }
    return lines;
}

// A label as the generators render it.
struct Label {
    std::vector<uint8_t> bytes;
    int rowBytes = 0;
    int rows = 0;
};

inline Label Render(const std::string& text, uint16_t size, bool rotate)
{
    Label label;
    char* bitmap = nullptr;
    EkCreatFont::RenderText(text, 0, 0, size, true, &bitmap, &label.rowBytes, &label.rows, rotate);
    if (bitmap != nullptr) {
        label.bytes.assign(bitmap, bitmap + static_cast<size_t>(label.rowBytes) * static_cast<size_t>(label.rows));
        delete[] bitmap;
    }
    return label;
}

// A pattern print whose board thread ends early: "print.speed" points past
// the resolution's speed list (the direction list still has an entry for it,
// so the job starts), the board gets one swath, ends the job on it and sets
// the abort flag, and the library hands out no input line, as a library
// whose board threads have gone never does again. If the feeder still waits
// after `limit`, the library is let go, so that a feeder that never gives up
// still ends; rescued() then tells.
class EarlyBoardEnd {
public:
    explicit EarlyBoardEnd(std::chrono::seconds limit = std::chrono::seconds(20)) : m_limit(limit)
    {
        void* handle = dlopen(FAKE_BANDWEAVE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        if (handle != nullptr)
            m_hold = reinterpret_cast<decltype(m_hold)>(dlsym(handle, "FakeBandweave_HoldInputAt"));
        EXPECT_NE(m_hold, nullptr);
        DefineInt16List("align.step.dir", {0, 0, 0, 0, 0});
        SetParamValue("print.speed", QVariant(4));
        const uint8_t swath[320] = {};
        Fake().queueSwath(0, swath, sizeof swath, 1, 0, 100, 40, 0, 100);
        if (m_hold != nullptr)
            m_hold(0);
    }
    ~EarlyBoardEnd()
    {
        Finish();
        SetParamValue("print.speed", QVariant(0));
        DefineInt16List("align.step.dir", {0, 0, 0});
    }
    EarlyBoardEnd(const EarlyBoardEnd&) = delete;
    EarlyBoardEnd& operator=(const EarlyBoardEnd&) = delete;

    // Runs `print` on this thread, as the console does on its GUI thread.
    template <typename Print>
    auto Run(Print print)
    {
        m_watch = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_lock);
            if (!m_done.wait_for(lock, m_limit, [this] { return m_finished; })) {
                m_rescued = true;
                if (m_hold != nullptr)
                    m_hold(-1);
            }
        });
        auto result = print();
        Finish();
        return result;
    }
    bool rescued() const { return m_rescued; }

private:
    void Finish()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_finished = true;
        }
        m_done.notify_all();
        if (m_watch.joinable())
            m_watch.join();
        if (m_hold != nullptr)
            m_hold(-1);
    }

    std::chrono::seconds m_limit;
    void (*m_hold)(int64_t) = nullptr;
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_finished = false;
    std::atomic<bool> m_rescued{false};
    std::thread m_watch;
};

} // namespace patterntest
