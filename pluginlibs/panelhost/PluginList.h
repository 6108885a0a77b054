#pragma once

// "plugins.json", the list of panel plug-ins in the "plugins" folder beside
// the program: which library files to load and where their panels go.
//
// A plug-in's "File" is a plain file name inside that folder. A name that
// could leave the folder (a path separator or "..") is refused and logged
// here, so no caller ever builds a path from it.
#include "panelhost/PanelHostGlobal.h"

#include <QMap>
#include <QString>

class PanelHostLoader;

struct PluginListEntry {
    QString title; // tab title, translated by the page
    QString file;  // library file name inside the "plugins" folder
    QString name;  // "<tab position>_<panel name>"
};

struct PluginList {
    QString app;
    QString saveTime;
    QString langFile; // a translation term file relative to the "plugins" folder
    // Keyed by Name, ascending; a later entry of the same Name replaces the
    // earlier one's Title and File.
    QMap<QString, PluginListEntry> entries;
};

enum class PluginListResult {
    Read,     // the list was read (it may still hold no entry)
    Missing,  // no file or not readable: nothing logged
    Invalid,  // not a JSON object: logged at critical level
};

// application folder + "/plugins/".
PANELHOST_EXPORT QString pluginFolder();
// True for a name that stays inside the "plugins" folder.
PANELHOST_EXPORT bool isPlainPluginFileName(const QString& file);
PANELHOST_EXPORT PluginListResult readPluginList(const QString& path, PluginList& list);
// The largest list or language file read: a term file of the panels is a few
// kilobytes; anything near this is not one.
constexpr qint64 kPluginTextFileLimit = 4 * 1024 * 1024;
// The path of the list's language file, resolved against the "plugins"
// folder: empty (and logged) when the name is empty, leaves the folder (an
// absolute path, "..", or a link that points out of it), or does not name a
// regular file of at most kPluginTextFileLimit bytes. A device or a FIFO is
// never opened, so it can neither fill the memory nor hold the start.
PANELHOST_EXPORT QString pluginLangFilePath(const QString& langFile);
// Asks the loader for every entry, in ascending Name order, with the path
// "<application folder>/plugins/<File>"; an entry whose File is not a plain
// name is skipped and logged.
PANELHOST_EXPORT void loadListedPlugins(PanelHostLoader& loader, const PluginList& list);
