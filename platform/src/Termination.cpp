/*
 * Turns SIGTERM, SIGINT and SIGHUP into an ordinary quit of the Qt event loop, by way of a pipe
 * and a notifier. Call it once the application object exists, since that becomes the notifier's
 * parent.
 */
#include "platform/Termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace plat {

namespace {

// The handler may only write to a pipe; the GUI thread reads the other end
// through its event loop.
int g_wakeFds[2] = {-1, -1};

extern "C" void onTerminationSignal(int)
{
    // The interrupted code may be about to read errno, so the write must not change it.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_wakeFds[1], &byte, 1);
    errno = saved;
}

} // namespace

void quitOnTerminationRequest()
{
    // A repeated call finds the pipe open and returns. Non-blocking ends let the draining loop
    // below stop at an empty pipe.
    if (g_wakeFds[0] >= 0 || ::pipe2(g_wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_wakeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(g_wakeFds[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

} // namespace plat
