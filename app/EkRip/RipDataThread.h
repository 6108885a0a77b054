#pragma once
// The RIP receiver: a thread that listens on TCP port 9100 (by default) and
// serves one RIP connection at a time, each on a worker thread of its own
// that it joins before it accepts the next (a second RIP waits in the
// listen backlog meanwhile).
//
// The print engine. Each accepted connection first claims the one print
// engine (EkPrintPro::ClaimNew); while a pattern or file print holds it the
// connection is closed at once, logged and reported (streamRefused), and
// from the accept on no other job starts beside the stream.
//
// Silence. A connection whose sender goes quiet is cut only while another
// connection waits to be accepted, or past an idle limit of minutes (XTcp);
// a stream cut so is logged as cut, prints the whole lines it brought and
// is neither reported received nor copied.
//
// Stopping. Stop() never blocks: it sets the stop flag, shuts the listening
// socket down (which wakes a pending accept) and the socket of the
// connection being served, and sets the command sender's abort flag while a
// connection is served, so that its receiving, feeding and copies end and
// its print process ends. The thread then returns from run() by itself; it
// is never terminated.
//
// The resolution question. Each connection asks CheckPrnDpi from its worker
// thread; the main window answers it on the GUI thread through a blocking
// queued connection, so the worker waits for the GUI thread. A GUI thread
// that waits for the receiver must therefore keep answering: StopAndWait()
// delivers the queued calls posted to the calling thread while it waits, so
// an open question is answered and the worker can end. The answering slot
// must not wait for anything in turn (the print control page posts its
// warning box instead of waiting for it to close).
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class RipDataThread : public QThread {
    Q_OBJECT
public:
    static constexpr uint16_t kDefaultPort = 9100;

    explicit RipDataThread(QObject* parent = nullptr);
    // Stops the thread and waits for it.
    ~RipDataThread() override;

    // The port to listen on from the next start; 0 lets the system choose.
    void SetPort(uint16_t port) { m_port = port; }
    uint16_t Port() const { return m_port; }
    // The port being listened on; 0 while not listening.
    uint16_t ListeningPort() const { return m_listeningPort.load(); }

    void Stop();

    // The end of the program. A window that goes while its receiver still
    // serves a stream after a short wait lets the receiver go instead of
    // waiting for it without end: the receiver is kept here, running to its
    // own end, never deleted while it may run. Before the process-wide
    // tables are torn down after main, WaitForLetGo(timeoutMs) waits that
    // long for every receiver let go; true when none still runs (those that
    // ended are deleted). A receiver still running then would have the
    // tables it works on destroyed under it: the program must then leave
    // without that tear-down.
    static void LetGo(RipDataThread* receiver);
    static bool WaitForLetGo(int timeoutMs);
    // Stop(), then waits up to timeoutMs (forever when negative) for run()
    // to return, answering the calls queued to this thread meanwhile. True
    // when the thread is not running any more.
    bool StopAndWait(int timeoutMs = -1);
    // True while a connection is being served, from accept until its print
    // process has ended.
    bool IsWorking() const { return m_busy.load(); }
    // How far the stream being served (or the last one) has been fed to
    // the print, in percent of its streamed lines.
    int Progress() const { return m_progress.load(); }
    void SetProgress(int percent) { m_progress.store(percent); }
    // The streams served so far (each counted when it took the engine): a
    // poll that misses a short stream still sees that one ran.
    unsigned StreamsServed() const { return m_streamsServed.load(); }
    bool IsStopRequested() const { return m_stopRequested.load(); }

    // While held, a connection already accepted waits before it claims the
    // print engine (its sender waits with it, nothing is lost): 联机 replaces
    // the board links beside the running window, and a stream must not start
    // its job on links being released. Stop() ends the wait.
    void HoldNewStreams(bool hold);

    // For the connection being served: its socket is shut down by Stop()
    // until it is forgotten (before the connection closes it).
    void AttachClientSocket(int sock);
    void ForgetClientSocket(int sock);

    // Tells whoever listens that a stream was refused and why (from the
    // receiver's threads): streamRefused with the text for the operator.
    void ReportRefused(const QString& why);
    // Tells the operator, in a warning box that stays until closed, that of
    // a stream's copies only the streamed first prints: the other
    // `notPrinted` had no whole raster to print from. Posted, from any
    // thread: the box opens from the GUI thread's loop.
    static void TellCopiesNotPrinted(int notPrinted);

signals:
    // Does the printer take a stream of this resolution? False when nothing
    // is connected.
    bool CheckPrnDpi(int xDpi, int yDpi);
    // A stream was refused; `text` says why, for the operator. Emitted on
    // the receiver's threads: connect it queued. A refused sender mostly
    // sees an ordinary close, so this is the only trace the operator gets.
    void streamRefused(const QString& text);

protected:
    void run() override;

private:
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_busy{false};
    std::atomic<int> m_progress{0};
    std::atomic<unsigned> m_streamsServed{0};
    std::atomic<uint16_t> m_port{kDefaultPort};
    std::atomic<uint16_t> m_listeningPort{0};

    std::mutex m_holdLock;
    std::condition_variable m_holdWake;
    bool m_held = false;

    // Guards the two socket numbers Stop() shuts down, so that it never
    // touches a socket after its owner closed it.
    std::mutex m_socketLock;
    int m_serverSock = -1;
    int m_clientSock = -1;
};
