/*
 * Brings messages to the user from any thread. showMessageBox() prefers an installed sink, then a
 * Qt box on the GUI thread, and falls back to a line on standard error; a build without Qt looks
 * for a function offered by the program in place of the box. postMessageBox() queues the box and
 * returns at once, but goes through showMessageBox() when a sink is set or no GUI application is
 * running. UserMessage and bilingualMessage() sit on top: they choose the language, then show or
 * post the text once.
 */
#include "platform/MessageBox.h"

#include "platform/Language.h"

#ifndef EKPLATFORM_NO_QT
#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QMetaObject>
#include <QThread>
#endif

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace plat {
namespace {

// Guards g_sink, and is held only while the sink is copied, tested or replaced.
std::mutex g_sinkMutex;
MessageBoxSink g_sink;

#ifndef EKPLATFORM_NO_QT
QMessageBox::Icon qtIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// Shows the box as wide as its title needs beside the title bar's icon and
// buttons: sized to a short text alone, it cut its title to "…".
void execBox(MessageIcon icon, const std::string& title, const std::string& text)
{
    QMessageBox box(qtIcon(icon), QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok);
    const QFontMetrics titleFont(QApplication::font("QMdiSubWindowTitleBar"));
    // A title 300 pixels wide asks for 500; a short one gets the minimum of 260.
    const int width = std::max(260, titleFont.horizontalAdvance(box.windowTitle()) + 200);
    // The message box takes its size from its layout, so a spacer in an extra row across all
    // columns is what widens it.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    box.exec();
}
#endif

const char* iconWord(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return "information";
    case MessageIcon::Warning:
        return "warning";
    case MessageIcon::Critical:
        return "critical";
    }
    return "message";
}

void writeLine(const std::string& title, const std::string& text, MessageIcon icon)
{
    std::string line = std::string("[") + iconWord(icon) + "] " + title + ": " + text;
    // Line breaks become spaces, so that each message stays one line of output.
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    line += '\n';
    // One write, so lines from several threads do not interleave.
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace

// Set on threads whose boxes must not wait for the GUI thread.
static thread_local bool t_postBoxes = false;

// The previous value is kept so that nested guards restore the outer one's setting.
PostBoxesOnThisThread::PostBoxesOnThisThread() : m_previous(t_postBoxes)
{
    t_postBoxes = true;
}

PostBoxesOnThisThread::~PostBoxesOnThisThread()
{
    t_postBoxes = m_previous;
}

void setMessageBoxSink(MessageBoxSink sink)
{
    std::lock_guard<std::mutex> guard(g_sinkMutex);
    g_sink = std::move(sink);
}

void showMessageBox(const std::string& title, const std::string& text, MessageIcon icon)
{
    MessageBoxSink sink;
    {
        std::lock_guard<std::mutex> guard(g_sinkMutex);
        // The copy is called after the lock is released, so a sink may itself show a message or
        // replace the sink without a deadlock.
        sink = g_sink;
    }
    if (sink) {
        sink(title, text, icon);
        return;
    }

#ifdef EKPLATFORM_NO_QT
    // Looked up at the first use only; the result is kept, even when it is null.
    static const auto program = reinterpret_cast<ProgramMessageBoxFn>(::dlsym(RTLD_DEFAULT, kProgramMessageBoxSymbol));
    if (program != nullptr)
        program(title.c_str(), text.c_str(), static_cast<int>(icon));
    else
        writeLine(title, text, icon);
#else
    // The cast gives null for an application without widgets too, which then gets the line on
    // standard error.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QCoreApplication::closingDown()) {
        writeLine(title, text, icon);
        return;
    }
    // Capturing by reference works because both uses end before this function returns: the direct
    // call and the blocking one.
    const auto show = [&] { execBox(icon, title, text); };
    // A blocking call from the GUI thread to itself would deadlock, so there the box opens
    // directly.
    if (QThread::currentThread() == app->thread())
        show();
    else if (t_postBoxes)
        postMessageBox(title, text, icon);
    else
        QMetaObject::invokeMethod(app, show, Qt::BlockingQueuedConnection);
#endif
}

void postMessageBox(const std::string& title, const std::string& text, MessageIcon icon)
{
#ifndef EKPLATFORM_NO_QT
    // Only the sink's presence is noted under the lock; showMessageBox() below takes the same
    // mutex again.
    bool sunk = false;
    {
        std::lock_guard<std::mutex> guard(g_sinkMutex);
        sunk = static_cast<bool>(g_sink);
    }
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Queued on the GUI thread too: a box opened inside the caller (a
    // timer's slot, say) would hold that caller, and the timer with it,
    // until the box is closed.
    if (!sunk && app && !QCoreApplication::closingDown()) {
        // The strings are captured by value, because the box opens after the caller has gone on.
        QMetaObject::invokeMethod(
            app,
            [title, text, icon] { execBox(icon, title, text); },
            Qt::QueuedConnection);
        return;
    }
#endif
    showMessageBox(title, text, icon);
}


namespace {

// Empties the message and hands what it held to `present`.
void presentOnce(UserMessage& m, void (*present)(const std::string&, const std::string&, MessageIcon))
{
    if (m.empty())
        return;
    // The message is emptied before it is presented: an open box keeps the event loop running, and
    // a second show() from there then finds nothing. The clear() calls are needed because a
    // moved-from string may still hold text.
    const UserMessage shown = std::move(m);
    m.title.clear();
    m.text.clear();
    present(shown.title, shown.text, MessageIcon::Warning);
}

} // namespace

void UserMessage::show()
{
    presentOnce(*this, &showMessageBox);
}

void UserMessage::post()
{
    presentOnce(*this, &postMessageBox);
}

namespace {

#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif

struct Title {
    const char* english;
    const char* chinese;
};
const Title kErrorTitle{"Error", QT_TRANSLATE_NOOP("UserMessage", "错误")};
const Title kWarningTitle{"Warning", QT_TRANSLATE_NOOP("UserMessage", "警告")};

// The text in the console's language when its translation knows the Chinese
// text, else the one chosen by the language id.
std::string shownText(const char* english, const char* chinese, bool zh)
{
#ifndef EKPLATFORM_NO_QT
    if (QCoreApplication::instance() != nullptr) {
        const QString source = QString::fromUtf8(chinese);
        // Qt returns the source text when it has no translation, so an unchanged result leaves the
        // choice to the language id.
        const QString translated = QCoreApplication::translate(kUserMessageContext, chinese);
        if (translated != source && !translated.isEmpty())
            return translated.toStdString();
    }
#endif
    return zh ? chinese : english;
}

} // namespace

UserMessage bilingualMessage(const char* english, const char* chinese, MessageKind kind, bool mainlandOnly)
{
    // With mainlandOnly, only simplified Chinese counts: an id of 1028 then gives the English
    // text, unless a translation is found.
    const bool zh = mainlandOnly ? userUiLanguageId() == kLangSimplifiedChinese : userLanguageIsChinese();
    const Title& title = kind == MessageKind::Warning ? kWarningTitle : kErrorTitle;
    UserMessage m;
    m.title = shownText(title.english, title.chinese, zh);
    m.text = shownText(english, chinese, zh);
    return m;
}

void tellUser(const char* english, const char* chinese, MessageKind kind, bool mainlandOnly)
{
    bilingualMessage(english, chinese, kind, mainlandOnly).show();
}

} // namespace plat
