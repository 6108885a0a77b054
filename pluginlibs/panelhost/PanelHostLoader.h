#pragma once

// Loads panel plug-ins, keeps them by name, hands each its metadata and the
// host's settings, and announces each plug-in's panel through widgetAdded.
// Used from the thread that owns it; the loader does not own the plug-in
// objects (each belongs to its library's root-component instance).
#include "panelhost/PanelHostGlobal.h"

#include <QMap>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVector>

class IPlugin;
class QPluginLoader;
class QWidget;

class PANELHOST_EXPORT PanelHostLoader : public QObject {
    Q_OBJECT
public:
    explicit PanelHostLoader(QObject* parent = nullptr);
    // Unloads nothing: unloadAllPlugin is the owner's call.
    ~PanelHostLoader() override;

    // Loads every plug-in library of the "plugins" folder beside the
    // program; their loaders are kept for unloadAllPlugin. The earlier
    // build keeps no loader: each library simply stays loaded.
    void loadDefaultPlugin();
    // Loads one plug-in file. False when the path is not a library file name
    // or the library does not load; true otherwise (also when it was loaded
    // already or its root object is not an IPlugin). The library stays
    // loaded until the process ends.
    bool loadPlugin(const QString& path);
    IPlugin* findPlugin(QString name) const;
    QMap<QString, IPlugin*> plugins() const;
    // Unloads what loadDefaultPlugin loaded, in loading order, and forgets
    // those plug-ins; a second call does nothing. The earlier build instead
    // deletes every plug-in object of the map, in name order, leaves every
    // library loaded and forgets them all.
    void unloadAllPlugin();

#ifndef PANELHOST_EARLIER_BUILD
    // Every plug-in's parameters as one indented JSON object keyed by name.
    QString ExportPluginsJson();
    // Hands each plug-in its member of such a JSON text; false when the text
    // does not parse.
    bool ImportPluginsJson(const QString& json);
#endif

signals:
    void widgetAdded(QWidget* widget);
    void widgetRemoveed(QWidget* widget);

private:
    void takeIn(IPlugin* plugin, QPluginLoader& loader);

    QMap<QString, IPlugin*> m_plugins;
#ifndef PANELHOST_EARLIER_BUILD
    QVector<QPluginLoader*> m_loaders;
#endif
    QSettings m_settings;
};
