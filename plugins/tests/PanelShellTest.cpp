// The panel plug-ins as libraries: what the plug-in host finds in them,
// the shipped plug-in list, the frame identity each sets, and what their
// destruction does to their panels.

#include "PanelTestKit.h"

#include "panelhost/PanelHostLoader.h"
#include "panelhost/PluginList.h"

#include "testsupport/MessageCapture.h"

#include "wirecodec/CmdCore.h"
#include "wirecodec/Temperature.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace paneltest;

namespace {

// One row of expected values per panel. The tests compare these strings character for character,
// so their spelling has to match what the built library carries.
struct Shell {
    // Base name only; pluginPath adds the plugins folder and ".so".
    const char* file;
    const char* name;        // name(), the host's key
    const char* widgetName;  // the widget's "name" property
    const char* className;
    // Expected both under the metadata key "descirbe" and from describe() once that metadata has
    // been handed over.
    const char* describe;
};

const Shell kShells[] = {
    {kHeat, "GeneralTemperature", "GeneralTemperature", "GeneralTemratruePlugin", "About General Voltage Information"},
    {kPower, "GeneralVoltage", "GeneralVoltage", "GeneralVoltagePlugin", "About General Voltage Information"},
    {kPulse, "PulsePanel", "PulsePanel", "WaveOptionPanelHost", "About Wave option widget"},
};

// A library that a host loaded stays loaded for the life of the process:
// the cases that need a process without panels skip in a process that has
// loaded one (ctest also runs each of them alone).
bool anyPanelLoaded()
{
    // The temporary loader is only asked for its state and never told to load, so the check itself
    // loads no panel and a later case still finds the process as it was.
    for (const Shell& s : kShells)
        if (QPluginLoader(pluginPath(s.file)).isLoaded())
            return true;
    return false;
}

bool logged(const testsupport::MessageCapture& log, QtMsgType type, const char* text)
{
    return log.Has(type, text);
}

TEST(PanelShell, TheShippedListNamesEveryPanelAndTheHostLoadsThem)
{
    if (anyPanelLoaded())
        GTEST_SKIP() << "a panel library is loaded already: run this case in its own process";
    PluginList list;
    ASSERT_EQ(readPluginList(QString::fromUtf8(VANTREL_DIST_DIR) + "/plugins/plugins.json", list),
              PluginListResult::Read);
    ASSERT_EQ(list.entries.size(), 3);

    PanelHostLoader loader;
    std::vector<QWidget*> announced;
    QObject::connect(&loader, &PanelHostLoader::widgetAdded, [&](QWidget* w) { announced.push_back(w); });
    for (const PluginListEntry& entry : list.entries) {
        SCOPED_TRACE(entry.file.toStdString());
        // The name has to hold exactly one underscore: "x_PulsePanel" gives "x" and "PulsePanel",
        // while a second underscore would give three parts and end the case here.
        const QStringList parts = entry.name.split('_');
        ASSERT_EQ(parts.size(), 2) << "a Name of position and panel name";
        // The count is compared right after loadPlugin with no event loop turn between, so the
        // host has to emit widgetAdded during the call, exactly once per file.
        const std::size_t before = announced.size();
        ASSERT_TRUE(loader.loadPlugin(QString::fromUtf8(VANTREL_DIST_DIR) + "/plugins/" + entry.file));
        ASSERT_EQ(announced.size(), before + 1);
        EXPECT_EQ(announced.back()->property("name").toString(), parts[1]) << "the page finds its panel";
    }
    ASSERT_EQ(loader.plugins().keys(), (QStringList{"GeneralTemperature", "GeneralVoltage", "PulsePanel"}));
    for (const Shell& s : kShells) {
        SCOPED_TRACE(s.name);
        IPlugin* plugin = loader.findPlugin(s.name);
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(plugin->version(), "0.0.1");
        EXPECT_EQ(plugin->describe(), s.describe);
        // The whole object is compared, so an additional key fails as surely as a missing one.
        EXPECT_EQ(plugin->metaData(), (QJsonObject{{"version", "0.0.1"}, {"descirbe", s.describe}}));
    }
    // Loading a file again takes nothing and announces nothing.
    EXPECT_TRUE(loader.loadPlugin(pluginPath(kPulse)));
    EXPECT_EQ(announced.size(), 3u);

    // The host's export of every panel's document, and an import that
    // finds nothing to write without boards.
    testsupport::MessageCapture log;
    // Text that is not a JSON object parses to an empty one and fails the comparison below. No
    // simulated boards exist in this case, which is why the arrays are expected empty.
    const QJsonObject all = QJsonDocument::fromJson(loader.ExportPluginsJson().toUtf8()).object();
    EXPECT_EQ(all, (QJsonObject{{"GeneralTemperature", QJsonObject{{"para", QJsonArray()}, {"tempe_switch", QJsonArray()}}},
                                {"GeneralVoltage", QJsonObject{{"para", QJsonArray()}}},
                                {"PulsePanel", QJsonObject()}}));
    EXPECT_TRUE(logged(log, QtDebugMsg, "GeneralTemratruePlugin....GetJsonValue"));
    EXPECT_TRUE(logged(log, QtDebugMsg, "GeneralVoltagePlugin....GetJsonValue"));
    // The export goes back in unchanged, so the import has to accept the host's own format.
    EXPECT_TRUE(loader.ImportPluginsJson(QJsonDocument(all).toJson()));
    EXPECT_TRUE(logged(log, QtDebugMsg, "GeneralTemratruePlugin....SetParaJsonValue"));
    EXPECT_TRUE(logged(log, QtDebugMsg, "GeneralVoltagePlugin....SetParaJsonValue"));

    // The case destroys the plug-in objects itself, while the loader still exists to look them up
    // by name.
    for (const Shell& s : kShells)
        delete loader.findPlugin(s.name);
    // The widget of kHeat goes through a deferred deletion, and no event loop runs here to carry
    // it out.
    flushDeletes();
}

// Qt reads this metadata from the library file without creating the plug-in object, so the case
// needs no guard against panels loaded earlier.
TEST(PanelShell, QtMetadataNameThePanelInterface)
{
    for (const Shell& s : kShells) {
        SCOPED_TRACE(s.file);
        QPluginLoader loader(pluginPath(s.file));
        const QJsonObject meta = loader.metaData();
        EXPECT_EQ(meta.value("IID").toString(), "dravik.Nimbo.Plugin");
        EXPECT_EQ(meta.value("className").toString(), s.className);
        EXPECT_EQ(meta.value("MetaData").toObject(), (QJsonObject{{"version", "0.0.1"}, {"descirbe", s.describe}}));
    }
}

TEST(PanelShell, VersionAndDescriptionComeFromTheMetadataHandedOver)
{
    for (const Shell& s : kShells) {
        SCOPED_TRACE(s.file);
        // With false the kit leaves out its setMetaData call, so the empty version and description
        // below show the state before any host has spoken.
        LoadedPanel panel(s.file, false);
        ASSERT_TRUE(panel.ok()) << panel.error();
        IPlugin* plugin = panel.plugin();
        EXPECT_EQ(plugin->name(), s.name);
        EXPECT_EQ(plugin->version(), "");
        EXPECT_EQ(plugin->describe(), "");
        ASSERT_NE(plugin->widget(), nullptr);
        EXPECT_EQ(plugin->widget()->property("name").toString(), s.widgetName);
        // Without a parent, no other widget would delete this one.
        EXPECT_EQ(plugin->widget()->parent(), nullptr);

        // The number 7 is not converted: version() stays empty, while the valid text beside it is
        // still taken.
        plugin->setMetaData(QJsonObject{{"version", 7}, {"descirbe", "text"}});
        EXPECT_EQ(plugin->version(), "") << "not a string";
        EXPECT_EQ(plugin->describe(), "text");
        // A second call replaces the metadata instead of merging it: "text" from the call before
        // is gone, and describe() is empty again.
        plugin->setMetaData(QJsonObject{{"version", "2.0"}});
        EXPECT_EQ(plugin->version(), "2.0");
        EXPECT_EQ(plugin->describe(), "");
        EXPECT_EQ(plugin->metaData(), (QJsonObject{{"version", "2.0"}}));
    }
}

TEST(PanelShell, TheWaveformPanelHasNoParameterDocument)
{
    ModelBoards boards(1);
    LoadedPanel panel(kPulse);
    ASSERT_TRUE(panel.ok()) << panel.error();
    EXPECT_TRUE(panel.plugin()->GetParaJsonValue().isEmpty());
    // Board 0 exists here, so a panel that did act on the entry would leave a request in the
    // recorder.
    QJsonObject doc{{"para", QJsonArray{QJsonObject{{"board", 0}, {"nozzle", 0}, {"channel", 0}, {"value", 1}}}}};
    panel.plugin()->SetParaJsonValue(doc);
    EXPECT_TRUE(boards.requests().empty());
}

TEST(PanelShell, ThePanelsGoWithTheirPluginObjects)
{
    struct Case {
        const char* file;
        // True when the widget outlives its plug-in object until deferred deletions run, false
        // when it goes within the delete itself.
        bool leavesThroughTheEventLoop;
    } cases[] = {{kHeat, true}, {kPower, false}, {kPulse, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        QPluginLoader loader(pluginPath(k.file));
        QPointer<IPlugin> plugin = qobject_cast<IPlugin*>(loader.instance());
        ASSERT_FALSE(plugin.isNull()) << loader.errorString().toStdString();
        QPointer<QWidget> widget = plugin->widget();
        ASSERT_FALSE(widget.isNull());
        delete plugin.data();
        // For kHeat the widget must still be there (false == !true); for kPower and kPulse it must
        // already be gone (true == !false).
        EXPECT_EQ(widget.isNull(), !k.leavesThroughTheEventLoop);
        flushDeletes();
        EXPECT_TRUE(widget.isNull());
        // The library hands out a new object after the old one went.
        plugin = qobject_cast<IPlugin*>(loader.instance());
        ASSERT_FALSE(plugin.isNull());
        EXPECT_NE(plugin->widget(), nullptr);
        EXPECT_EQ(qobject_cast<IPlugin*>(loader.instance()), plugin.data()) << "one object while it lives";
        delete plugin.data();
        flushDeletes();
    }
}

TEST(PanelShell, EveryPanelSetsTheFrameIdentityWhenItIsBuilt)
{
    // The zero identity expected first holds only until a panel has been built in this process.
    if (anyPanelLoaded())
        GTEST_SKIP() << "a panel library is loaded already: run this case in its own process";
    ModelBoards boards(1);
    // Sends one temperature read to board 0 and cuts bytes 10 to 17 out of the frame as sent: two
    // of header ID, then six of device. Taking the last request keeps anything a panel sent while
    // being built out of the result.
    auto identity = [&] {
        wirecodec::Temperature t;
        t.readTemperature(0);
        const Bytes& frame = boards.requests().back().frame;
        return Bytes(frame.begin() + 10, frame.begin() + 18);
    };
    EXPECT_EQ(identity(), Bytes(8, 0)) << "before any panel: header ID and device zero";
    EXPECT_EQ(boards.requests().back().frame[0], 0xAB);
    EXPECT_EQ(boards.requests().back().frame[1], 0xFF);
    for (const Shell& s : kShells) {
        SCOPED_TRACE(s.file);
        // Clears the header ID before each panel; otherwise the 'E', 'K' left by the previous one
        // would let a panel pass that sets nothing.
        wirecodec::setHeaderID(const_cast<char*>("\0\0"));
        LoadedPanel panel(s.file);
        ASSERT_TRUE(panel.ok()) << panel.error();
        EXPECT_EQ(identity(), (Bytes{'E', 'K', 1, 2, 3, 4, 5, 6}));
    }
}

} // namespace
