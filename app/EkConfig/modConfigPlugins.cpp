// The panel plug-in pages of the configuration dialog: the command functions
// handed to the plug-in host, the list "plugins.json", the loading one second
// after the dialog is built, and a page for each plug-in's widget.
#include "modConfigDialog.h"
#include "ui_modConfigDialog.h"

#include "EkPluginCommands.h"
#include "MyQTranslator.h"

#include "panelhost/PanelHostLoader.h"
#include "panelhost/PluginList.h"

#include <QCoreApplication>
#include <QPluginLoader>
#include <QSet>
#include <QSignalBlocker>
#include <QStringList>
#include <QTimer>

namespace {

const int kPluginLoadDelayMs = 1000;

const char* const kPageStyle =
    "QComboBox,QSpinBox,QDoubleSpinBox{border-radius:5px;background-color: dimgray;"
    "background-color: rgb(84, 116, 152);color:white;}";

} // namespace

void modConfigDialog::SetupPlugins()
{
    // The panels reach the boards through the command sender's "plugin"
    // link only, never through the console's own.
    RegisterPluginCommands();
    InitPluginsConfig();
    connect(m_pluginLoader, &PanelHostLoader::widgetAdded, this, &modConfigDialog::onPluginWidgetAdd,
            Qt::DirectConnection);
    // Destroying the dialog first cancels the call.
    QTimer::singleShot(kPluginLoadDelayMs, this, [this] { LoadPlugins(); });
}

void modConfigDialog::InitPluginsConfig()
{
    // The reader refuses a "File" that could leave the plug-in folder.
    PluginList list;
    if (readPluginList(pluginFolder() + QStringLiteral("plugins.json"), list) != PluginListResult::Read)
        return;
    for (const PluginListEntry& entry : list.entries)
        m_plugins.insert(entry.name, PluginEntry{entry.file, entry.name, entry.title, nullptr});
    // Only a regular file of a sane size inside the plug-in folder: without
    // it the pages keep their own titles, as with an unreadable file.
    const QString langPath = pluginLangFilePath(list.langFile);
    if (!langPath.isEmpty())
        MyQTranslator::GetInstance().LoadLangFile(langPath.toUtf8().toStdString());
}

QString modConfigDialog::PluginPath(const QString& file)
{
    return QStringLiteral("%1/plugins/%2").arg(QCoreApplication::applicationDirPath(), file);
}

void modConfigDialog::LoadPlugins()
{
    // In Name order; a plug-in with a widget gets its page during its own
    // load, before the next one loads.
    PluginList list;
    for (const PluginEntry& entry : m_plugins)
        list.entries.insert(entry.name, PluginListEntry{entry.title, entry.file, entry.name});
    loadListedPlugins(*m_pluginLoader, list);
}

void modConfigDialog::onPluginWidgetAdd(QWidget* widget)
{
    if (widget == nullptr)
        return;
    const QString name = widget->property("name").toString();
    QTabWidget* tabs = ui->advanceTableWidget;
    for (PluginEntry& entry : m_plugins) {
        const QStringList parts = entry.name.split(QLatin1Char('_'));
        if (parts.size() != 2 || parts.at(1) != name)
            continue;
        entry.widget = widget;
        // A widget is one page only: a second entry for the same panel moves
        // its page to that entry's place.
        const int present = tabs->indexOf(widget);
        if (present >= 0)
            tabs->removeTab(present);
        // Not a number: 0; out of range: the last place.
        const int position = parts.at(0).toInt();
        tabs->insertTab(position, widget, tr(entry.title.toUtf8().constData()));
        widget->setStyleSheet(QString::fromLatin1(kPageStyle));
    }
}

void modConfigDialog::RemovePluginPages()
{
    // The panels belong to their plug-ins: their pages leave the dialog
    // before it deletes its children. No page change is acted on meanwhile.
    QTabWidget* tabs = ui->advanceTableWidget;
    const QSignalBlocker quiet(tabs);
    for (PluginEntry& entry : m_plugins) {
        if (entry.widget == nullptr)
            continue;
        const int index = tabs->indexOf(entry.widget);
        if (index >= 0) {
            tabs->removeTab(index);
            entry.widget->setParent(nullptr);
        }
    }
    m_plugins.clear();
    m_pluginLoader->unloadAllPlugin();
}

void modConfigDialog::ReleasePlugins()
{
    QSet<QString> paths;
    for (const PluginEntry& entry : m_plugins)
        paths.insert(PluginPath(entry.file));
    RemovePluginPages();
    for (const QString& path : paths) {
        // Only a library that is loaded: instance() would load one that is not.
        QPluginLoader library(path);
        if (library.isLoaded())
            delete library.instance();
    }
}
