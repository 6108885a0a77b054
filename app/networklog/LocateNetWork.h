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

    // The port is a parameter so a test can run beside a viewer on 6000.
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
