#pragma once

#include <functional>
#include <string>

namespace plat {

enum class MessageIcon { Information, Warning, Critical };

// Tells the user something and returns when the user has seen it. In a Qt
// GUI application this is a modal box on the GUI thread; a caller on another
// thread waits until the box is closed, as a Windows message box blocks its
// caller. Without a GUI application the message is one line on stderr.
void showMessageBox(const std::string& title, const std::string& text, MessageIcon icon);

// Shows the message without waiting for the user: for a thread that the GUI
// thread may be waiting for (joining a link's watchdog, say), where a box that
// waits for the GUI thread would never be seen, and for the GUI thread's own
// timers and polls, which go on while the box is open. The box opens when
// the GUI thread next runs its events. With a sink, or without a Qt GUI
// application, it behaves as showMessageBox.
void postMessageBox(const std::string& title, const std::string& text, MessageIcon icon);

// While one lives on a thread, showMessageBox called on that thread posts the
// box (postMessageBox) instead of waiting for it: for a worker thread that the
// GUI thread joins, whose boxes come from code that cannot know it runs there.
class PostBoxesOnThisThread {
public:
    PostBoxesOnThisThread();
    ~PostBoxesOnThisThread();
    PostBoxesOnThisThread(const PostBoxesOnThisThread&) = delete;
    PostBoxesOnThisThread& operator=(const PostBoxesOnThisThread&) = delete;

private:
    bool m_previous;
};

// A library built on the Qt-free form of this layer has no box of its own:
// it hands its messages to the function of this name that the program
// exports (a program linking ekplatform_box_export does), else it writes the
// stderr line.
using ProgramMessageBoxFn = void (*)(const char* title, const char* text, int icon);
constexpr const char* kProgramMessageBoxSymbol = "vantrel_show_message_box";

// While a sink is installed every message goes to it instead; an empty
// function removes it.
using MessageBoxSink = std::function<void(const std::string& title, const std::string& text, MessageIcon icon)>;
void setMessageBoxSink(MessageBoxSink sink);

// A message written in English and in Chinese. Code that holds locks builds
// one and hands it outwards; whoever holds no lock any more shows it, so an
// operator reading a box never keeps a lock held.
struct UserMessage {
    std::string title;
    std::string text;

    bool empty() const { return text.empty(); }
    // Shows the message when there is one, then empties it.
    void show();
    // As show(), but through postMessageBox.
    void post();
};

enum class MessageKind { Error, Warning };

// Title ("Error"/"错误", "Warning"/"警告") and text in the user's UI language
// (userUiLanguageId: the console's own once it told it): Chinese for any
// Chinese UI, or with `mainlandOnly` for 2052 alone, English otherwise.
// Where a Qt application runs, the Chinese title and text then go through
// its installed translators in the context kUserMessageContext: a text the
// console's translation knows comes out in the console's language (the
// Traditional console's own Traditional Chinese, say). The program marks the
// Chinese texts it passes with QT_TRANSLATE_NOOP("UserMessage", "...") so
// that they reach its translation files; code that does not see Qt's
// headers (the link libraries) with PLAT_TRANSLATE_NOOP.
UserMessage bilingualMessage(const char* english, const char* chinese, MessageKind kind = MessageKind::Error,
                             bool mainlandOnly = false);

constexpr const char* kUserMessageContext = "UserMessage";

// Marks a Chinese text for the program's translation files where Qt's own
// QT_TRANSLATE_NOOP is not at hand: scripts/i18n-update.sh reads it as
// QT_TRANSLATE_NOOP. It is the text.
#define PLAT_TRANSLATE_NOOP(context, text) text

// Shows bilingualMessage(...) at once; for callers that hold no lock.
void tellUser(const char* english, const char* chinese, MessageKind kind = MessageKind::Error,
              bool mainlandOnly = false);

} // namespace plat
