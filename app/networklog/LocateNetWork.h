// A TCP server that hands the log to one viewer: whoever connected last gets
// every line, as UTF-8, with nothing between lines. Nothing is ever read.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>

class QTcpServer;
class QTcpSocket;

class LocateNetWork : public QObject
{
    Q_OBJECT
public:
    // The process-wide server; made on the first call from any thread, it
    // lives on the application's main thread.
    static LocateNetWork* GetInstance();

    explicit LocateNetWork(QObject* parent = nullptr);
    ~LocateNetWork() override;

    bool IsListening() const { return m_listening; }

    // Listens on every IPv4 address at the port. The flag is set even when
    // listening fails (port taken): lines are then simply not delivered.
    void Start();
    void Stop();

    // Callable from any thread; the write happens on the server's thread,
    // in the order of the calls.
    void SendLog(const QString& text);

    // Takes effect at the next Start; the program keeps 6000, tests listen
    // elsewhere so that they can run beside a real viewer.
    void SetPort(int port) { m_port = port; }

private slots:
    void onNewConnection();

private:
    void writeToClient(const QByteArray& bytes);

    std::atomic<bool> m_listening{false};
    int m_port = 6000;
    QPointer<QTcpSocket> m_client;
    QTcpServer* m_server = nullptr;
};
