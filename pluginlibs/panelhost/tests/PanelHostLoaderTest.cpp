// The plug-in loader against the fixture plug-ins in the "plugins" folder
// beside this test program: what is taken, what is refused, what the
// plug-ins are handed, and what is left after unloading.
//
// Built twice: against panelhost and, with PANELHOST_EARLIER_BUILD, against
// the earlier build, whose loader keeps no loaders and unloads by deleting
// the plug-in objects, and which has no parameter export or import.

#include "panelhost/IPlugin.h"
#include "panelhost/PanelHostLoader.h"
#include "panelhost/PluginList.h"

#include "testsupport/MessageCapture.h"
#include "testsupport/WorkFolder.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QPluginLoader>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef PANELHOST_EARLIER_BUILD
// The earlier build's cases carry suite names of their own in ctest's list.
#define HostLoader EarlierHostLoader
// These names must be replaced before the fixture classes are declared, so that each class and the
// TEST_F lines that use it change together.
#define PluginListTest EarlierPluginListTest
#define PluginListLoadTest EarlierPluginListLoadTest
#endif

namespace {

// The name is used as it stands, without a "lib" prefix: "fixture_panel" gives "<program
// folder>/plugins/fixture_panel.so".
QString fixture(const char* file)
{
    return QCoreApplication::applicationDirPath() + "/plugins/" + file + ".so";
}

// Looks for a part of the text at the given level, since the loader's messages also carry details
// the cases do not fix.
bool logged(const testsupport::MessageCapture& log, QtMsgType type, const std::string& part)
{
    for (const auto& m : log.Messages()) {
        if (m.first == type && m.second.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// The widgets a loader announced, in order.
class Announced {
public:
    // The connection has no context object, so it lasts as long as the loader and not as long as
    // this recorder. The recorder must therefore be alive during every load, and must be created
    // before the load whose panels it is to see.
    explicit Announced(PanelHostLoader& loader)
    {
        QObject::connect(&loader, &PanelHostLoader::widgetAdded, [this](QWidget* w) { m_widgets.push_back(w); });
    }
    int count() const { return int(m_widgets.size()); }
    QWidget* at(int i) const { return m_widgets.at(std::size_t(i)); }

private:
    std::vector<QWidget*> m_widgets;
};

// The fixtures mark their widgets with a dynamic "name" property; a null widget gives an empty
// string instead of a crash, so the comparison simply fails.
QString panelName(QWidget* widget)
{
    return widget == nullptr ? QString() : widget->property("name").toString();
}

// A library that loadPlugin loaded stays loaded until the process ends, so
// every case starts from a process that has loaded no fixture yet.
class HostLoader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Lists the fixtures that can really be loaded. A plug-in library that is loaded already
        // is accepted by loadPlugin without being taken in, so a leftover from another case would
        // make the map and the announcements come out empty.
        for (const char* file : {"fixture_panel", "fixture_twin", "fixture_quiet", "wrong_meta"}) {
            // Qt shares the state of a library among the loaders of the same file, so a fresh
            // QPluginLoader can tell whether another one has loaded it. The temporary does not
            // load anything itself.
            if (QPluginLoader(fixture(file)).isLoaded())
                GTEST_SKIP() << file << " is still loaded by an earlier case: run each case in its own "
                             << "process (ctest does)";
        }
    }
};

TEST_F(HostLoader, LoadPluginHandsOverMetadataAndSettingsAndAnnouncesThePanel)
{
    PanelHostLoader loader;
    Announced added(loader);

    // Asserted rather than expected, because the lines below use the plug-in that this call takes
    // in.
    ASSERT_TRUE(loader.loadPlugin(fixture("fixture_panel")));

    IPlugin* plugin = loader.findPlugin("fixturePanel");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->version(), "1.2.3");
    EXPECT_EQ(plugin->describe(), QString::fromUtf8("测试面板"));
    EXPECT_EQ(plugin->metaData().keys(), (QStringList{"descirbe", "version"}))
        << "only the MetaData object, not the whole Qt metadata";
    // The fixture exposes the pointer it was given as a void* property; a property that was not
    // set would convert to nullptr and fail here.
    EXPECT_NE(plugin->property("settings").value<void*>(), nullptr);

    ASSERT_EQ(added.count(), 1);
    auto* widget = added.at(0);
    // The announced widget must be the very object the plug-in returns, not another one with the
    // same name.
    EXPECT_EQ(widget, plugin->widget());
    EXPECT_EQ(panelName(widget), "panel");

    // A second load of the same file takes nothing and announces nothing.
    EXPECT_TRUE(loader.loadPlugin(fixture("fixture_panel")));
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(loader.plugins().size(), 1);
}

TEST_F(HostLoader, EveryPluginGetsTheSameSettingsObject)
{
    PanelHostLoader loader;
    ASSERT_TRUE(loader.loadPlugin(fixture("fixture_panel")));
    ASSERT_TRUE(loader.loadPlugin(fixture("fixture_quiet")));
    // The addresses are compared, because two separate settings objects could hold equal values
    // and still not be shared.
    const void* a = loader.findPlugin("fixturePanel")->property("settings").value<void*>();
    const void* b = loader.findPlugin("fixtureQuiet")->property("settings").value<void*>();
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(a, b);
}

// The return value and the taking of a plug-in are separate matters: loadPlugin may return true
// and still add nothing, so each row gives the expected result while the empty map is checked for
// all rows.
struct RefusedFile {
    const char* what;
    QString path;
    bool result;
    const char* logLine; // nullptr: nothing logged
};

TEST_F(HostLoader, FilesThatAreNotPanelsAreRefused)
{
    // The rows stop at different stages. The first library loads but its root object has the wrong
    // type, the next two fail to load and are logged, and the JSON file is turned away by its name
    // without a message.
    const RefusedFile cases[] = {
        {"another interface, root object not an IPlugin", fixture("wrong_meta"), true, nullptr},
        {"a library without plug-in metadata", fixture("not_a_plugin"), false, "###load failed"},
        {"a missing library", fixture("no_such_panel"), false, "###load failed"},
        {"not a library file name", QCoreApplication::applicationDirPath() + "/plugins/plugins.json", false,
         nullptr},
    };
    for (const RefusedFile& c : cases) {
        SCOPED_TRACE(c.what);
        PanelHostLoader loader;
        Announced added(loader);
        testsupport::MessageCapture log;
        EXPECT_EQ(loader.loadPlugin(c.path), c.result);
        EXPECT_TRUE(loader.plugins().isEmpty());
        EXPECT_EQ(added.count(), 0);
        // The front() of the second branch is evaluated only when the expectation fails, which
        // means that there is a message to show.
        if (c.logLine != nullptr)
            EXPECT_TRUE(logged(log, QtDebugMsg, c.logLine));
        else
            EXPECT_TRUE(log.Messages().empty()) << log.Messages().front().second;
    }
}

TEST_F(HostLoader, APluginWithoutPanelIsKeptButNotAnnounced)
{
    PanelHostLoader loader;
    Announced added(loader);
    ASSERT_TRUE(loader.loadPlugin(fixture("fixture_quiet")));
    EXPECT_NE(loader.findPlugin("fixtureQuiet"), nullptr);
    // A plug-in may have no widget; the loader must not announce a null one, since receivers of
    // widgetAdded would be handed it.
    EXPECT_EQ(added.count(), 0);
}

TEST_F(HostLoader, APluginOfTheSameNameReplacesTheEarlierOneAndBothPanelsAreAnnounced)
{
    PanelHostLoader loader;
    Announced added(loader);
    ASSERT_TRUE(loader.loadPlugin(fixture("fixture_panel")));
    ASSERT_TRUE(loader.loadPlugin(fixture("fixture_twin")));
    ASSERT_EQ(loader.plugins().size(), 1);
    // The version tells the two apart, because both register as "fixturePanel": 1.2.3 is the first
    // and 2.0 the twin.
    EXPECT_EQ(loader.findPlugin("fixturePanel")->version(), "2.0");
    ASSERT_EQ(added.count(), 2);
    // Reading the first widget now also relies on the replaced plug-in still being alive: it
    // leaves the map, but its object is not deleted.
    EXPECT_EQ(panelName(added.at(0)), "panel");
    EXPECT_EQ(panelName(added.at(1)), "twin");
    EXPECT_EQ(loader.findPlugin("FIXTUREPANEL"), nullptr) << "names are case-sensitive";
}

TEST_F(HostLoader, LoadDefaultPluginTakesThePanelsOfTheFolderAndSkipsTheRest)
{
    PanelHostLoader loader;
    Announced added(loader);
    testsupport::MessageCapture log;
    loader.loadDefaultPlugin();

    // Panel and twin share a name: which one stays depends on the listing.
    EXPECT_EQ(loader.plugins().keys(), (QStringList{"fixturePanel", "fixtureQuiet"}));
    const QString kept = loader.findPlugin("fixturePanel")->version();
    EXPECT_TRUE(kept == "1.2.3" || kept == "2.0") << kept.toStdString();
    // Panel and twin each announce a widget although one name remains in the map, and the quiet
    // plug-in adds none: 1 + 1 + 0 = 2.
    EXPECT_EQ(added.count(), 2);
    // The folder also holds a library without plug-in metadata and one with a foreign root object.
    // The scan passes over both and, unlike loadPlugin, logs the failed cast too.
    EXPECT_TRUE(logged(log, QtDebugMsg, "###load failed"));
    EXPECT_TRUE(logged(log, QtDebugMsg, "qobject_cast<IPlugin*>(loader.instance()) false"));
    // qDebug prints a QString in quotes; searching with them keeps "0.1" from matching inside a
    // longer version such as "10.1".
    EXPECT_TRUE(logged(log, QtDebugMsg, "\"0.1\"")) << "the version of each panel is logged";
    // The host unloads before it destroys the loader, which unloads nothing.
    loader.unloadAllPlugin();
}

#ifndef PANELHOST_EARLIER_BUILD
TEST_F(HostLoader, UnloadingForgetsTheUnloadedPluginsAndASecondCallIsHarmless)
{
    PanelHostLoader loader;
    // Loaded on its own: stays loaded, and the folder scan leaves it alone.
    ASSERT_TRUE(loader.loadPlugin(fixture("fixture_quiet")));
    // A QPointer turns null when its object is destroyed, so it can be asked after the unloading,
    // when a plain pointer could not.
    QPointer<IPlugin> quiet = loader.findPlugin("fixtureQuiet");
    testsupport::MessageCapture log;
    loader.loadDefaultPlugin();
    // The quiet library is loaded already, so the scan reports false for it and does not keep a
    // loader that would unload it later.
    EXPECT_TRUE(logged(log, QtDebugMsg, "########load plugins: false"));
    // This may be the panel or its twin, whichever the scan took last; both were loaded by the
    // scan, so the checks hold for either.
    QPointer<IPlugin> panel = loader.findPlugin("fixturePanel");
    ASSERT_FALSE(panel.isNull());

    loader.unloadAllPlugin();

    EXPECT_TRUE(panel.isNull()) << "unloading the library deletes its plug-in";
    // The map entry has to go together with the library, or findPlugin would return a pointer to a
    // deleted object.
    EXPECT_EQ(loader.findPlugin("fixturePanel"), nullptr);
    EXPECT_EQ(loader.plugins().keys(), QStringList{"fixtureQuiet"});
    ASSERT_FALSE(quiet.isNull());
    // It is the same object as before, so the quiet plug-in was left in place and not unloaded and
    // loaded anew.
    EXPECT_EQ(loader.findPlugin("fixtureQuiet"), quiet.data());

    // The first call has used up the kept loaders, so this one finds nothing to unload and the map
    // stays as it is.
    loader.unloadAllPlugin();
    EXPECT_EQ(loader.plugins().keys(), QStringList{"fixtureQuiet"});

    // The unloaded panel can be loaded again.
    EXPECT_TRUE(loader.loadPlugin(fixture("fixture_panel")));
    // The return value alone would not prove the reload, because a library that is still loaded
    // also gives true; the entry in the map does.
    EXPECT_NE(loader.findPlugin("fixturePanel"), nullptr);
}
#else
TEST_F(HostLoader, UnloadingDeletesEveryPluginObjectAndLeavesTheLibrariesLoaded)
{
    PanelHostLoader loader;
    ASSERT_TRUE(loader.loadPlugin(fixture("fixture_quiet")));
    QPointer<IPlugin> quiet = loader.findPlugin("fixtureQuiet");
    testsupport::MessageCapture log;
    loader.loadDefaultPlugin();
    EXPECT_TRUE(logged(log, QtDebugMsg, "########load plugins: false"));
    QPointer<IPlugin> panel = loader.findPlugin("fixturePanel");
    ASSERT_FALSE(quiet.isNull());
    ASSERT_FALSE(panel.isNull());
    // Watched apart from the plug-in, to show that deleting the object also runs the destructor
    // that frees its widget.
    QPointer<QWidget> panelWidget = panel->widget();
    ASSERT_FALSE(panelWidget.isNull());

    loader.unloadAllPlugin();

    // The plug-in map does not record how an entry came in, so this build deletes what loadPlugin
    // took in as well.
    EXPECT_TRUE(quiet.isNull()) << "loaded through loadPlugin, deleted all the same";
    EXPECT_TRUE(panel.isNull());
    EXPECT_TRUE(panelWidget.isNull()) << "each plug-in's own destructor ran";
    EXPECT_TRUE(loader.plugins().isEmpty());
    EXPECT_EQ(loader.findPlugin("fixturePanel"), nullptr);
    for (const char* file : {"fixture_panel", "fixture_twin", "fixture_quiet"})
        EXPECT_TRUE(QPluginLoader(fixture(file)).isLoaded()) << file << ": no library is unloaded";

    // The map was emptied by the first call; an entry left in it would be deleted twice here.
    loader.unloadAllPlugin();
    EXPECT_TRUE(loader.plugins().isEmpty());

    // Its library is still loaded, so a second load takes nothing.
    Announced added(loader);
    // True means here that the library is loaded, not that a plug-in was taken: its root object is
    // gone, yet the file still counts as loaded, so the map stays empty.
    EXPECT_TRUE(loader.loadPlugin(fixture("fixture_panel")));
    EXPECT_TRUE(loader.plugins().isEmpty());
    EXPECT_EQ(added.count(), 0);
}
#endif

#ifndef PANELHOST_EARLIER_BUILD
TEST_F(HostLoader, PluginParametersGoOutAndComeBackByName)
{
    PanelHostLoader loader;
    ASSERT_TRUE(loader.loadPlugin(fixture("fixture_panel")));
    ASSERT_TRUE(loader.loadPlugin(fixture("fixture_quiet")));

    // "nobody" names no loaded plug-in and is passed over without making the import fail.
    EXPECT_TRUE(loader.ImportPluginsJson(R"({"fixturePanel": {"temperature": 42}, "nobody": {"x": 1}})"));
    const QJsonObject all = QJsonDocument::fromJson(loader.ExportPluginsJson().toUtf8()).object();
    EXPECT_EQ(all.keys(), (QStringList{"fixturePanel", "fixtureQuiet"}));
    EXPECT_EQ(all.value("fixturePanel").toObject(), (QJsonObject{{"temperature", 42}}));
    // The import text has no member for this plug-in, so it still exports the value it came with.
    EXPECT_EQ(all.value("fixtureQuiet").toObject(), (QJsonObject{{"untouched", true}}));

    testsupport::MessageCapture log;
    EXPECT_FALSE(loader.ImportPluginsJson(QString()));
    EXPECT_TRUE(logged(log, QtDebugMsg, "ImportPluginsJson, string NULL"));
    EXPECT_TRUE(loader.ImportPluginsJson("[1, 2]")) << "an array root is read as an empty object";
    // Neither of the two calls above changed the value: the first text was refused, and the second
    // has no members to hand out.
    EXPECT_EQ(loader.findPlugin("fixturePanel")->GetParaJsonValue(), (QJsonObject{{"temperature", 42}}));
}
#endif

// ---- plugins.json ----------------------------------------------------------

// Plug-in lists written into a private temporary folder.
class ListFolder {
public:
    QString write(const std::string& text)
    {
        // Each call takes the next number, "plugins0.json", then "plugins1.json", so lists written
        // in a loop do not overwrite each other.
        const std::string path = m_folder / ("plugins" + std::to_string(m_count++) + ".json");
        testsupport::WriteFile(path, text);
        return QString::fromStdString(path);
    }
    QString absent() const { return QString::fromStdString(m_folder / "absent.json"); }

private:
    testsupport::TempFolder m_folder{"panelhost-list"};
    int m_count = 0;
};

// Derives from the plain test class, since these cases only read lists and need no process free of
// loaded fixtures.
class PluginListTest : public ::testing::Test {
protected:
    QString write(const std::string& text) { return m_lists.write(text); }
    ListFolder m_lists;
};

// Lists whose entries are loaded.
class PluginListLoadTest : public HostLoader {
protected:
    // The base class brings the check for leftover fixtures; this class adds the list folder to
    // it.
    QString write(const std::string& text) { return m_lists.write(text); }
    ListFolder m_lists;
};

TEST_F(PluginListTest, EntriesNeedTitleFileAndNameAndALaterNameReplacesAnEarlierOne)
{
    PluginList list;
    // Of the six entries three lack a title, a file or a name and are dropped. The last two share
    // "2_panel", so the twin's title and file win and two entries remain.
    ASSERT_EQ(readPluginList(write(R"({
        "App": "Vantrel", "SaveTime": "2024-01-01", "LangFile": "panels_lang.json",
        "Plugins": [
            {"Title": "温度", "File": "fixture_quiet.so", "Name": "3_heat"},
            {"Title": "", "File": "a.so", "Name": "4_a"},
            {"Title": "b", "File": "", "Name": "5_b"},
            {"Title": "c", "File": "c.so", "Name": ""},
            {"Title": "电压", "File": "fixture_panel.so", "Name": "2_panel"},
            {"Title": "电压2", "File": "fixture_twin.so", "Name": "2_panel"}
        ]})"),
                             list),
              PluginListResult::Read);
    EXPECT_EQ(list.app, "Vantrel");
    EXPECT_EQ(list.saveTime, "2024-01-01");
    EXPECT_EQ(list.langFile, "panels_lang.json");
    // The keys come in ascending order, although "3_heat" stands first in the text.
    ASSERT_EQ(list.entries.keys(), (QStringList{"2_panel", "3_heat"}));
    EXPECT_EQ(list.entries["2_panel"].title, QString::fromUtf8("电压2"));
    EXPECT_EQ(list.entries["2_panel"].file, "fixture_twin.so");
    EXPECT_EQ(list.entries["3_heat"].title, QString::fromUtf8("温度"));
}

TEST_F(PluginListLoadTest, AFileNameThatLeavesThePluginsFolderIsRefusedAndNeverLoaded)
{
    // Each of these would reach the real fixture from the "plugins" folder.
    const char* refused[] = {
        "../plugins/fixture_panel.so",
        "./fixture_panel.so",
        "..\\\\plugins\\\\fixture_panel.so",
        "..",
    };
    // The texts are pasted into JSON, where a backslash starts an escape. Four in the C++ literal
    // are two in the JSON text and one in the name that the check sees.
    for (const char* file : refused) {
        SCOPED_TRACE(file);
        testsupport::MessageCapture log;
        PluginList list;
        // The raw string ends just after the opening quote of the file name; the ordinary string
        // after it closes the name and the brackets.
        ASSERT_EQ(readPluginList(write(std::string(R"({"Plugins": [{"Title": "t", "Name": "1_panel", "File": ")")
                                       + file + "\"}]}"),
                                 list),
                  PluginListResult::Read);
        // A refused file drops its entry but not the list, which is why the result above is still
        // Read.
        EXPECT_TRUE(list.entries.isEmpty());
        EXPECT_TRUE(logged(log, QtWarningMsg, "plug-in file refused"));
    }

    // An absolute path, and a list built by hand past the reader.
    const QString absolute = fixture("fixture_panel");
    EXPECT_FALSE(isPlainPluginFileName(absolute));
    PluginList handMade;
    handMade.entries.insert("1_panel", PluginListEntry{"t", absolute, "1_panel"});
    // Joined to the "plugins" folder, this name leads back to the existing fixture, so an empty
    // map means that it was refused and not merely that no file was found.
    handMade.entries.insert("2_panel", PluginListEntry{"t", "../plugins/fixture_panel.so", "2_panel"});
    PanelHostLoader loader;
    testsupport::MessageCapture log;
    loadListedPlugins(loader, handMade);
    EXPECT_TRUE(loader.plugins().isEmpty());
    EXPECT_TRUE(logged(log, QtWarningMsg, "plug-in file refused"));
}

TEST_F(PluginListLoadTest, ListedPluginsAreLoadedFromThePluginsFolder)
{
    PluginList list;
    ASSERT_EQ(readPluginList(write(R"({"Plugins": [
        {"Title": "q", "File": "fixture_quiet.so", "Name": "1_quiet"},
        {"Title": "p", "File": "fixture_panel.so", "Name": "2_panel"},
        {"Title": "x", "File": "not_a_plugin.so", "Name": "3_x"}]})"),
                             list),
              PluginListResult::Read);
    // The reader judges the form of an entry and not the library behind it, so "not_a_plugin.so"
    // is still listed and fails later, when it is loaded.
    ASSERT_EQ(list.entries.size(), 3);
    PanelHostLoader loader;
    Announced added(loader);
    loadListedPlugins(loader, list);
    // These are the names the plug-ins give themselves; the list's own names, such as "1_quiet",
    // decide the loading order and do not reach the loader.
    EXPECT_EQ(loader.plugins().keys(), (QStringList{"fixturePanel", "fixtureQuiet"}));
    EXPECT_EQ(added.count(), 1);
}

TEST_F(PluginListTest, AMissingListIsQuietAndABrokenOneIsReported)
{
    testsupport::MessageCapture log;
    PluginList list;
    EXPECT_EQ(readPluginList(m_lists.absent(), list), PluginListResult::Missing);
    EXPECT_TRUE(log.Messages().empty());

    const std::string broken[] = {
        R"({"Plugins": [ )",           // cut off
        R"([{"Title": "t"}])",         // an array, not an object
        "",                            // empty file
    };
    for (const std::string& text : broken) {
        SCOPED_TRACE(text);
        log.Clear();
        // Planted anew before each read, so the empty map below proves that a failed read clears
        // the caller's list too.
        list.entries.insert("stale", PluginListEntry{"t", "f", "stale"});
        EXPECT_EQ(readPluginList(write(text), list), PluginListResult::Invalid);
        EXPECT_TRUE(list.entries.isEmpty());
        EXPECT_TRUE(log.Has(QtCriticalMsg, "JSON格式错误"));
    }

    // "Plugins" that is not an array: read, no entries.
    EXPECT_EQ(readPluginList(write(R"({"Plugins": {"Title": "t"}})"), list), PluginListResult::Read);
    EXPECT_TRUE(list.entries.isEmpty());
}

TEST_F(PluginListLoadTest, AListWithALanguageFileAndNoPluginsKeepsTheFileAndLoadsNothing)
{
    testsupport::MessageCapture log;
    PluginList list;
    // The file is a real fixture, so if this entry survived the read, the loading below would take
    // it in and the last checks would fail.
    list.entries.insert("stale", PluginListEntry{"t", "fixture_panel.so", "1_stale"});
    ASSERT_EQ(readPluginList(write(R"({"App": "Vantrel", "SaveTime": "2024-01-01", "LangFile": "panels_lang.json"})"),
                             list),
              PluginListResult::Read)
        << "a list without plug-ins is no broken list";
    EXPECT_EQ(list.langFile, "panels_lang.json") << "the page still loads the translation terms";
    EXPECT_TRUE(list.entries.isEmpty());

    PanelHostLoader loader;
    Announced added(loader);
    loadListedPlugins(loader, list);
    EXPECT_TRUE(loader.plugins().isEmpty());
    EXPECT_EQ(added.count(), 0);
    // Asks Qt and not the loader, which also rules out a library that was loaded without its
    // plug-in being kept.
    EXPECT_FALSE(QPluginLoader(fixture("fixture_panel")).isLoaded());
    EXPECT_TRUE(log.Messages().empty()) << log.Messages().front().second;
}

} // namespace
