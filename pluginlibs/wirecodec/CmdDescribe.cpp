#include "wirecodec/CmdDescribe.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QtDebug>

namespace wirecodec {

void CmdDescribeTable::load(const QString& path)
{
    m_entries.clear();
    m_loaded = false;
    m_track = false;
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        qWarning() << "load cmd describe File failed. " << path;
        return;
    }
    const QByteArray text = file.readAll();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        qDebug() << error.errorString();
        return;
    }
    const QJsonObject root = doc.object();
    m_track = root.value("track").toBool(false);
    const QJsonArray list = root.value("cmdList").toArray();
    qDebug() << "size" << list.size();
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        Entry e;
        e.cmdIndex = std::uint16_t(o.value("cmdIndex").toInt(0));
        e.key = std::uint16_t(o.value("key").toInt(0));
        e.describe = o.value("describe").toString();
        m_entries.push_back(e);
    }
    m_loaded = true;
}

QString CmdDescribeTable::describe(std::uint16_t cmdIndex, std::uint16_t key) const
{
    if (m_loaded)
        for (const Entry& e : m_entries)
            if (e.cmdIndex == cmdIndex && e.key == key)
                return e.describe;
    return QString("cmd Index: %1 key: %2").arg(cmdIndex).arg(key);
}

const CmdDescribeTable& cmdDescribeTable()
{
    // Read once per process, at the first command named, not while the
    // library is loaded: then the program's own message handler (the
    // console's log) is in place to take the line about a missing file,
    // which otherwise went to a bare stderr before anything could take it.
    static const CmdDescribeTable table = [] {
        CmdDescribeTable t;
        t.load(QStringLiteral("./") + QStringLiteral("cmd-search.json"));
        return t;
    }();
    return table;
}

} // namespace wirecodec
