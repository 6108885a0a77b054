/*
 * Turns the JSON list of panel plug-ins into entries and hands their libraries to a
 * PanelHostLoader. readPluginList empties the caller's list, then keeps entries that are complete
 * and whose file is a plain name; loadListedPlugins builds a path under the application folder
 * from each. The name check runs in both steps because a list can also be filled without the
 * reader. Both text files, the list and its language file, pass one test of type and size before
 * their path is used further.
 */
#include "panelhost/PluginList.h"

#include "panelhost/PanelHostLoader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

namespace {

// A regular file of at most the limit, by its type and size before it is
// opened (opening a FIFO would wait for a writer, reading a device would not
// end); why it is not, otherwise.
bool IsSmallRegularFile(const QString& path, QString& why)
{
    // QFileInfo follows symbolic links, so a link to a regular file passes and a dangling one
    // counts as missing.
    const QFileInfo info(path);
    if (!info.exists()) {
        why = QStringLiteral("no such file");
        return false;
    }
    if (!info.isFile()) {
        why = QStringLiteral("not a regular file");
        return false;
    }
    // A file of exactly 4 * 1024 * 1024 = 4194304 bytes still passes; one byte more is refused.
    if (info.size() > kPluginTextFileLimit) {
        why = QStringLiteral("%1 bytes, more than %2").arg(info.size()).arg(kPluginTextFileLimit);
        return false;
    }
    return true;
}

} // namespace

PluginListResult readPluginList(const QString& path, PluginList& list)
{
    // Cleared before the first check, so that a failed read cannot leave entries of an earlier
    // list behind.
    list = PluginList();
    QString why;
    if (!IsSmallRegularFile(path, why)) {
        // An absent file is the quiet case; one that exists but was refused is worth a warning,
        // though both return Missing.
        if (QFileInfo::exists(path))
            qWarning().noquote() << "plugins.json not read:" << path << why;
        return PluginListResult::Missing;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return PluginListResult::Missing;
    // At most the limit, should the file have grown since it was looked at.
    const QByteArray text = QString::fromUtf8(file.read(kPluginTextFileLimit)).toUtf8();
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
        // An element that is not an object converts to an empty one, so its three strings are
        // empty and it is skipped below.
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

QString pluginLangFilePath(const QString& langFile)
{
    if (langFile.isEmpty())
        return {};
    const QString folder = QDir(pluginFolder()).absolutePath();
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + langFile);
    // The name as written, then where its links lead, both inside the folder.
    const QString canonicalFolder = QDir(folder).canonicalPath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // The added slash keeps a sibling out: "/app/plugins2/x" starts with "/app/plugins" but not
    // with "/app/plugins/".
    auto inside = [](const QString& file, const QString& dir) {
        return !dir.isEmpty() && file.startsWith(dir + QLatin1Char('/'));
    };
    // An absolute name needs its own test, because joined to the folder "/x/y" would read as
    // "<folder>/x/y" and seem inside. A file that does not exist has an empty canonical path and
    // is left to the check below.
    if (QDir::isAbsolutePath(langFile) || langFile.contains(QLatin1Char('\\')) || !inside(path, folder)
        || (!canonical.isEmpty() && !inside(canonical, canonicalFolder))) {
        qWarning().noquote() << "plugins.json: language file refused, outside the plug-in folder:" << langFile;
        return {};
    }
    QString why;
    if (!IsSmallRegularFile(path, why)) {
        qWarning().noquote() << "plugins.json: language file not read:" << langFile << why;
        return {};
    }
    return path;
}

void loadListedPlugins(PanelHostLoader& loader, const PluginList& list)
{
    const QString appDir = QCoreApplication::applicationDirPath();
    // The map sorts names as text, so "10_a" is loaded before "2_b".
    for (const PluginListEntry& entry : list.entries) {
        // A list built by hand did not pass the reader's check.
        if (!isPlainPluginFileName(entry.file)) {
            qWarning().noquote() << "plugins.json: plug-in file refused, not a plain file name:" << entry.file;
            continue;
        }
        // The two-argument arg() fills both places in one pass, so a "%2" within the folder's own
        // path is not replaced. The result is ignored: one failed library does not stop the rest.
        loader.loadPlugin(QStringLiteral("%1/plugins/%2").arg(appDir, entry.file));
    }
}
