#include "panelhost/PluginList.h"

#include "panelhost/PanelHostLoader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QString pluginFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/");
}

bool isPlainPluginFileName(const QString& file)
{
    // Backslashes count too: the system's own lists come from Windows.
    return !file.isEmpty() && !file.contains(QLatin1Char('/')) && !file.contains(QLatin1Char('\\'))
        && !file.contains(QStringLiteral(".."));
}

PluginListResult readPluginList(const QString& path, PluginList& list)
{
    list = PluginList();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return PluginListResult::Missing;
    const QByteArray text = QString::fromUtf8(file.readAll()).toUtf8();
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject()) {
        qCritical() << "JSON格式错误";
        return PluginListResult::Invalid;
    }
    const QJsonObject root = document.object();
    list.app = root.value(QStringLiteral("App")).toString();
    list.saveTime = root.value(QStringLiteral("SaveTime")).toString();
    list.langFile = root.value(QStringLiteral("LangFile")).toString();
    const QJsonValue plugins = root.value(QStringLiteral("Plugins"));
    if (!plugins.isArray())
        return PluginListResult::Read;
    for (const QJsonValue& value : plugins.toArray()) {
        const QJsonObject item = value.toObject();
        PluginListEntry entry;
        entry.title = item.value(QStringLiteral("Title")).toString();
        entry.file = item.value(QStringLiteral("File")).toString();
        entry.name = item.value(QStringLiteral("Name")).toString();
        if (entry.title.isEmpty() || entry.file.isEmpty() || entry.name.isEmpty())
            continue;
        if (!isPlainPluginFileName(entry.file)) {
            qWarning().noquote() << "plugins.json: plug-in file refused, not a plain file name:" << entry.file;
            continue;
        }
        list.entries.insert(entry.name, entry);
    }
    return PluginListResult::Read;
}

void loadListedPlugins(PanelHostLoader& loader, const PluginList& list)
{
    const QString appDir = QCoreApplication::applicationDirPath();
    for (const PluginListEntry& entry : list.entries) {
        // A list built by hand did not pass the reader's check.
        if (!isPlainPluginFileName(entry.file)) {
            qWarning().noquote() << "plugins.json: plug-in file refused, not a plain file name:" << entry.file;
            continue;
        }
        loader.loadPlugin(QStringLiteral("%1/plugins/%2").arg(appDir, entry.file));
    }
}
