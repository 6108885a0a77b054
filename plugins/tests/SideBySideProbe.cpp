// A probe into one build of panelhost and wirecodec, compiled once against
// each build (the earlier one with its compile definitions). The side-by-side
// test loads both probes into one process and calls them through the C
// functions below, so that nothing in the test itself binds to either build.
//
// The probe's board answers the temperature reads of command 100 through
// this build's command proxy: key 1 and key 3 each carry one item of value
// 0xFF38 (-200 as signed), with different counts in their heads.

#include "panelhost/CommandProxy.h"
#include "panelhost/IPlugin.h"
#include "panelhost/PanelHostLoader.h"
#include "panelhost/Publisher.h"
#include "panelhost/QTuple.h"

#include "wirecodec/CmdCore.h"
#include "wirecodec/Temperature.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#define PROBE_API extern "C" __attribute__((visibility("default")))

namespace {

using Bytes = std::vector<std::uint8_t>;

void putLe16(Bytes& b, unsigned v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

// The payload of a temperature read: result, nozzles, channels, one item.
Bytes temperatureList(unsigned nozzles, unsigned channels)
{
    Bytes p;
    for (unsigned v : {0u, nozzles, channels, 1u, 1u, 0u, 0xFF38u})
        putLe16(p, v);
    return p;
}

// A board's reply: the request's header echoed, one item with the reply bit.
Bytes replyTo(const Bytes& request, const Bytes& payload)
{
    Bytes r(request.begin(), request.begin() + 20);
    r[5] = 1;
    r[6] = std::uint8_t(24 + payload.size());
    r[7] = std::uint8_t((24 + payload.size()) >> 8);
    r.insert(r.end(), request.begin() + 20, request.begin() + 22);
    putLe16(r, unsigned(4 + payload.size()) | 0x8000u);
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

struct Board {
    std::vector<Bytes> frames;
};
Board* g_board = nullptr;

struct Host {
    PanelHostLoader loader;
    QPointer<QWidget> panel;
    QString pluginKey;
};
Host* g_host = nullptr;

std::string g_text;

const char* text(const std::string& s)
{
    g_text = s;
    return g_text.c_str();
}

std::string keys(const QMap<QString, IPlugin*>& map)
{
    return "[" + QStringList(map.keys()).join(",").toStdString() + "]";
}

} // namespace

PROBE_API const char* probe_build()
{
#ifdef PANELHOST_EARLIER_BUILD
    return "earlier";
#else
    return "120.x64";
#endif
}

// Where this probe's references to the build landed.
PROBE_API const void* probe_symbol(const char* what)
{
    const std::string w = what;
    if (w == "IPlugin::staticMetaObject")
        return &IPlugin::staticMetaObject;
    if (w == "setSendCmdNoResend")
        return reinterpret_cast<const void*>(&setSendCmdNoResend);
    if (w == "wirecodec::setTag")
        return reinterpret_cast<const void*>(&wirecodec::setTag);
    if (w == "Temperature::readTemperature") {
        // A pointer to a non-virtual member holds the function's address
        // in its first word (Itanium C++ ABI).
        bool (wirecodec::Temperature::*member)(unsigned) = &wirecodec::Temperature::readTemperature;
        const void* address = nullptr;
        std::memcpy(&address, &member, sizeof address);
        return address;
    }
    if (w == "Publisher")
        return Publisher::getInstance();
    return nullptr;
}

PROBE_API void probe_attach_board()
{
    delete g_board;
    g_board = new Board;
    setSendCmdNoResend([](unsigned int*, unsigned int, char* data, int len) {
        g_board->frames.emplace_back(reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + len);
        return true;
    });
    setRecvCmdNoResend([](unsigned int* err, unsigned int, char* buf, int* recvLen, int bufSize) {
        const Bytes& request = g_board->frames.back();
        const unsigned key = unsigned(request[20]) | unsigned(request[21]) << 8;
        Bytes payload;
        if (key == 1)
            payload = temperatureList(4, 2);
        else if (key == 3)
            payload = temperatureList(9, 3);
        const Bytes reply = replyTo(request, payload);
        if (int(reply.size()) > bufSize) {
            *err = 1;
            return false;
        }
        std::memcpy(buf, reply.data(), reply.size());
        *recvLen = int(reply.size());
        return true;
    });
}

PROBE_API int probe_frames()
{
    return g_board == nullptr ? 0 : int(g_board->frames.size());
}

// The two header ID bytes of the last frame the board got, as text.
PROBE_API const char* probe_last_header_id()
{
    if (g_board == nullptr || g_board->frames.empty())
        return text("");
    const Bytes& f = g_board->frames.back();
    return text(std::string{char(f[10]), char(f[11])});
}

PROBE_API void probe_set_header_id(char a, char b)
{
    char id[2] = {a, b};
    wirecodec::setHeaderID(id);
}

// Reads the current temperatures and the targets of board 0 into a new
// Temperature: "temp=<ok> <nozzles>x<channels> <value> dest=<ok> ...".
PROBE_API const char* probe_temperature()
{
    wirecodec::Temperature t;
    wirecodec::TemperatureArg value = 0;
    wirecodec::TemperatureArg target = 0;
    std::ostringstream out;
    const bool read = t.readTemperature(0);
    t.indexOf(1, 0, value);
    out << "temp=" << read << ' ' << t.nozzleCount() << 'x' << t.channelCount() << ' ' << value;
    const bool dest = t.readDestTemperature(0);
    t.indexOfDest(1, 0, target);
    out << " dest=" << dest << ' ' << t.nozzleCount() << 'x' << t.channelCount() << ' ' << target;
    return text(out.str());
}

// Loads a plug-in file into this build's loader:
// "loaded=<result> added=<announced> keys=[...] prop=<panel's name property>".
PROBE_API const char* probe_load(const char* path)
{
    if (g_host == nullptr) {
        g_host = new Host;
        QObject::connect(&g_host->loader, &PanelHostLoader::widgetAdded, [](QWidget* w) { g_host->panel = w; });
    }
    const QWidget* before = g_host->panel.data();
    const bool loaded = g_host->loader.loadPlugin(QString::fromUtf8(path));
    const bool added = g_host->panel.data() != before;
    std::ostringstream out;
    out << "loaded=" << loaded << " added=" << added << " keys=" << keys(g_host->loader.plugins());
    if (!g_host->panel.isNull())
        out << " prop=" << g_host->panel->property("name").toString().toStdString();
    return text(out.str());
}

PROBE_API QWidget* probe_panel()
{
    return g_host == nullptr ? nullptr : g_host->panel.data();
}

// The name the loaded plug-in gives now ("" when there is none).
PROBE_API const char* probe_plugin_name()
{
    if (g_host == nullptr || g_host->loader.plugins().isEmpty())
        return text("");
    return text(g_host->loader.plugins().first()->name().toStdString());
}

// Whether this build's host takes the object as a plug-in.
PROBE_API int probe_takes(QObject* root)
{
    return qobject_cast<IPlugin*>(root) != nullptr ? 1 : 0;
}

// unloadAllPlugin: "alive=<the panel still exists> keys=[...]".
PROBE_API const char* probe_unload()
{
    if (g_host == nullptr)
        return text("");
    QPointer<IPlugin> plugin = g_host->loader.plugins().isEmpty() ? nullptr : g_host->loader.plugins().first();
    g_host->loader.unloadAllPlugin();
    std::ostringstream out;
    out << "alive=" << !plugin.isNull() << " keys=" << keys(g_host->loader.plugins());
    return text(out.str());
}

PROBE_API void probe_publish_board_count(int count)
{
    Publisher::getInstance()->publish(QStringLiteral("boardCount"), QTuple(QVariant(count)));
}
