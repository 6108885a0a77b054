#include "networklog/LocateNetWork.h"

#include "EkStartupTables.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace {

std::atomic<LocateNetWork*> g_instance{nullptr};

EK_STARTUP_ROW(LocateNetWork) std::unique_ptr<LocateNetWork> s_owner;

std::unique_ptr<LocateNetWork>& instanceOwner()
{
    return s_owner;
}

} // namespace

LocateNetWork* LocateNetWork::GetInstance()
{
    if (LocateNetWork* existing = g_instance.load(std::memory_order_acquire))
        return existing;
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    if (!g_instance.load(std::memory_order_relaxed)) {
        auto made = std::make_unique<LocateNetWork>();
        // A first call from a worker thread must not tie the sockets to a
        // thread that may end; they belong with the application's thread.
        if (QCoreApplication* app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        instanceOwner() = std::move(made);
        g_instance.store(instanceOwner().get(), std::memory_order_release);
    }
    return g_instance.load(std::memory_order_relaxed);
}

LocateNetWork::LocateNetWork(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LocateNetWork::onNewConnection);
}

LocateNetWork::~LocateNetWork()
{
    if (m_client)
        m_client->disconnectFromHost();
    m_server->close();
}

void LocateNetWork::Start()
{
    m_server->listen(QHostAddress::AnyIPv4, static_cast<quint16>(m_port));
    m_listening = true;
}

void LocateNetWork::Stop()
{
    if (m_client) {
        m_client->disconnectFromHost();
        m_client = nullptr;
    }
    m_server->close();
    m_listening = false;
}

void LocateNetWork::SendLog(const QString& text)
{
    // Queued even from the server's own thread: the logger calls this under
    // its mutex, so the viewer sees lines in the one order they were logged
    // across all threads, and the socket is touched only on its own thread.
    const QByteArray bytes = text.toUtf8();
    QMetaObject::invokeMethod(
        this, [this, bytes] { writeToClient(bytes); }, Qt::QueuedConnection);
}

void LocateNetWork::writeToClient(const QByteArray& bytes)
{
    if (m_client && m_client->state() == QAbstractSocket::ConnectedState)
        m_client->write(bytes);
}

void LocateNetWork::onNewConnection()
{
    // An earlier viewer is left open and silent; it belongs to the server.
    while (m_server->hasPendingConnections())
        m_client = m_server->nextPendingConnection();
}
