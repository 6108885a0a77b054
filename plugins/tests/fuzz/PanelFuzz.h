#pragma once

// What the panel fuzz targets share: a panel plug-in loaded as the host
// loads it, one simulated board behind panelhost's command proxy (the
// board simulator's model answers every frame), topics delivered as the
// main window publishes them, and every box or file dialog a panel opens
// answered at once, so that no input waits for a hand.

#include "panelhost/CommandProxy.h"
#include "panelhost/IPlugin.h"
#include "panelhost/Publisher.h"
#include "panelhost/QTuple.h"

#include "boardsim/PrinterBoardModel.h"

#include "fuzz/FuzzModalAnswer.h"
#include "fuzz/FuzzQtSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPluginLoader>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace panelfuzz {

inline void publish(const char* topic, const QTuple& message)
{
    Publisher::getInstance()->publish(QString::fromUtf8(topic), message);
    QCoreApplication::sendPostedEvents();
}

// One board, answered by the simulator's model, while the object lives.
class ModelBoard {
public:
    ModelBoard()
    {
        setSendCmdNoResend([this](unsigned int* err, unsigned int board, char* data, int len) {
            m_frame.assign(reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + len);
            *err = board == 0 ? 0 : 1;
            return board == 0;
        });
        setRecvCmdNoResend([this](unsigned int* err, unsigned int board, char* buf, int* recvLen, int bufSize) {
            *recvLen = 0;
            const std::vector<std::uint8_t> reply = board == 0 ? m_model.handleFrame(m_frame) : std::vector<std::uint8_t>();
            if (reply.empty()) {
                *err = 1;
                return false;
            }
            const int n = std::min<int>(int(reply.size()), bufSize);
            std::memcpy(buf, reply.data(), std::size_t(n));
            *recvLen = n;
            return true;
        });
    }
    ~ModelBoard()
    {
        setSendCmdNoResend({});
        setRecvCmdNoResend({});
    }
    ModelBoard(const ModelBoard&) = delete;
    ModelBoard& operator=(const ModelBoard&) = delete;

private:
    testkit::PrinterBoardModel m_model;
    std::vector<std::uint8_t> m_frame;
};

// A panel plug-in object, made through Qt's plug-in loader; destroyed, with
// whatever it left to the event loop, when the object goes.
class LoadedPanel {
public:
    explicit LoadedPanel(const char* file) : m_loader(QString::fromUtf8(PANEL_PLUGIN_DIR) + "/" + file + ".so")
    {
        m_plugin = qobject_cast<IPlugin*>(m_loader.instance());
        fuzzsupport::check(!m_plugin.isNull());
        m_plugin->setMetaData(m_loader.metaData().value("MetaData").toObject());
    }
    ~LoadedPanel()
    {
        delete m_plugin.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    LoadedPanel(const LoadedPanel&) = delete;
    LoadedPanel& operator=(const LoadedPanel&) = delete;

    IPlugin* plugin() const { return m_plugin.data(); }
    template <class T>
    T* child(const char* name) const
    {
        return m_plugin->widget()->findChild<T*>(QString::fromUtf8(name));
    }
    void click(const char* button) const
    {
        if (auto* b = child<QAbstractButton>(button))
            b->click();
    }

private:
    QPluginLoader m_loader;
    QPointer<IPlugin> m_plugin;
};

// The file beside the program ("pluginconfig/vol.json") that a panel reads.
inline void writeAppFile(const char* relative, const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::writeFile((QCoreApplication::applicationDirPath() + "/" + relative).toStdString(), data, size);
}

} // namespace panelfuzz
