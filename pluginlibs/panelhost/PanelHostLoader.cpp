/*
 * Loads panel plug-ins, keeps their root objects in a map under their own names and passes their
 * parameters to and from JSON. A library goes through load, the cast to IPlugin, takeIn and, if it
 * has a panel, the widgetAdded signal. Unloading depends on the build: the earlier one deletes the
 * root objects, the other unloads the libraries through the loaders kept by loadDefaultPlugin.
 */
#include "panelhost/PanelHostLoader.h"

#include "panelhost/IPlugin.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLibrary>
#include <QPluginLoader>
#include <QSet>
#include <QWidget>

#include <memory>
#include <utility>

PanelHostLoader::PanelHostLoader(QObject* parent) : QObject(parent) {}

PanelHostLoader::~PanelHostLoader() = default;

// The name is asked for before the metadata arrive, so name() must not depend on them. A second
// plug-in of the same name replaces the first in the map. The plug-in gets a pointer to this
// loader's own settings member and must not use it after the loader is gone.
void PanelHostLoader::takeIn(IPlugin* plugin, QPluginLoader& loader)
{
    m_plugins.insert(plugin->name(), plugin);
    plugin->setMetaData(loader.metaData().value(QStringLiteral("MetaData")).toObject());
    plugin->setConfig(&m_settings);
}

void PanelHostLoader::loadDefaultPlugin()
{
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/"));
    // Unsorted, so which of two plug-ins with one name ends up in the map depends on the file
    // system's order.
    const QStringList entries = folder.entryList(QDir::Files, QDir::NoSort);
    for (const QString& entry : entries) {
        const QString path = folder.absoluteFilePath(entry);
        // Judges by the file name alone; a file that merely looks like a library is turned away by
        // load() below.
        if (!QLibrary::isLibrary(path))
            continue;
        qDebug() << "#########searched plugins:" << path;

        // A loader that is not kept goes when this file has been handled;
        // the library stays loaded.
        auto loaderOwner = std::make_unique<QPluginLoader>(path);
        QPluginLoader* loader = loaderOwner.get();
        // Qt shares one library between all loaders of a file, so a fresh loader can already count
        // as loaded. This keeps a second call from taking the same plug-ins in again.
        if (loader->isLoaded()) {
            qDebug() << "########load plugins: false" << path << loader->errorString();
            continue;
        }
        if (!loader->load()) {
            qDebug() << "###load failed" << path << loader->errorString();
            continue;
        }
        auto* plugin = qobject_cast<IPlugin*>(loader->instance());
        if (plugin == nullptr) {
            qDebug() << "qobject_cast<IPlugin*>(loader.instance()) false";
            continue;
        }
#ifndef PANELHOST_EARLIER_BUILD
        // Kept, so that unloadAllPlugin can unload the library. The
        // earlier build keeps none.
        m_loaders.append(loaderOwner.release());
#endif
        takeIn(plugin, *loader);
        qDebug() << plugin->version();
        qDebug() << plugin->describe();
        if (QWidget* widget = plugin->widget()) {
            qDebug() << "plugin widget true " << path;
            // Sent after takeIn, so a receiver can already find the plug-in by name and its
            // settings are in place.
            emit widgetAdded(widget);
        }
    }
}

// True means that the library is loaded, not that a plug-in was added: a file loaded earlier or a
// root object of another type also gives true. The loader is not added to m_loaders, so the
// unloading that walks that list does not reach this plug-in.
bool PanelHostLoader::loadPlugin(const QString& path)
{
    if (!QLibrary::isLibrary(path))
        return false;
    // A local loader: the library stays loaded when it goes.
    QPluginLoader loader(path);
    if (loader.isLoaded())
        return true;
    if (!loader.load()) {
        qDebug() << "###load failed" << path << loader.errorString();
        return false;
    }
    auto* plugin = qobject_cast<IPlugin*>(loader.instance());
    if (plugin == nullptr)
        return true;
    takeIn(plugin, loader);
    if (QWidget* widget = plugin->widget()) {
        qDebug() << "plugin widget true " << path;
        emit widgetAdded(widget);
    }
    return true;
}

IPlugin* PanelHostLoader::findPlugin(QString name) const
{
    return m_plugins.value(name, nullptr);
}

// The map is a copy but the objects are not: its pointers dangle once unloadAllPlugin has deleted
// them.
QMap<QString, IPlugin*> PanelHostLoader::plugins() const
{
    return m_plugins;
}

#ifdef PANELHOST_EARLIER_BUILD
void PanelHostLoader::unloadAllPlugin()
{
    // The map is emptied first, so that neither a second call nor a lookup
    // meets a deleted object. One object under two names is deleted once.
    const QMap<QString, IPlugin*> plugins = std::exchange(m_plugins, {});
    QSet<IPlugin*> deleted;
    for (IPlugin* plugin : plugins) {
        if (plugin == nullptr || deleted.contains(plugin))
            continue;
        deleted.insert(plugin);
        delete plugin;
    }
}
#else
void PanelHostLoader::unloadAllPlugin()
{
    // The list is emptied first: whatever happens below, no loader is
    // deleted twice.
    const QVector<QPluginLoader*> loaders = std::exchange(m_loaders, {});
    for (QPluginLoader* loader : loaders) {
        // Unloading deletes the root object; its map entries go before it does.
        const QObject* root = loader->instance();
        // Compares objects, not names, so each entry of this root goes, whatever its key. erase
        // returns the next position, hence the step only in the other branch.
        for (auto it = m_plugins.begin(); it != m_plugins.end();) {
            if (static_cast<QObject*>(it.value()) == root)
                it = m_plugins.erase(it);
            else
                ++it;
        }
        loader->unload();
        delete loader;
    }
}
#endif

#ifndef PANELHOST_EARLIER_BUILD
// Keyed by what name() returns now, not by the map key; ImportPluginsJson looks its parts up the
// same way.
QString PanelHostLoader::ExportPluginsJson()
{
    QJsonObject all;
    for (auto it = m_plugins.cbegin(); it != m_plugins.cend(); ++it)
        all.insert(it.value()->name(), it.value()->GetParaJsonValue());
    return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Indented));
}

bool PanelHostLoader::ImportPluginsJson(const QString& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    // Only text that does not parse is refused. A valid array yields an empty root object, so
    // nothing is changed and the result is true.
    if (document.isNull()) {
        qDebug() << "ImportPluginsJson, string NULL" << json;
        return false;
    }
    const QJsonObject root = document.object();
    for (auto it = m_plugins.cbegin(); it != m_plugins.cend(); ++it) {
        const QString name = it.value()->name();
        // A plug-in missing from the text keeps its parameters.
        if (!root.contains(name))
            continue;
        // SetParaJsonValue takes a non-const reference and so needs a named object; what it
        // changes there is dropped. A value that is no object arrives as an empty one.
        QJsonObject part = root.value(name).toObject();
        it.value()->SetParaJsonValue(part);
    }
    return true;
}
#endif
