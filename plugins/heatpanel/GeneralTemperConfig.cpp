// "pluginconfig/temparatrue.json" beside the program: per head type the
// temperature channels, their scaling and limits; and the auto-read
// settings, which Save writes back. Keys are spelled as the maker's files
// spell them ("maganification", "temparatrue").

#include "GeneralTemperWidget.h"

#include "ui_GeneralTemperWidget.h"

#include "panelcommon/PanelShell.h"

#include "platform/FileSave.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMessageBox>
#include <QStringList>

namespace {

void logParseError(const QString& path, const QJsonParseError& error)
{
    qWarning() << path << "errorString: " << error.errorString() << "offset: " << error.offset;
}

} // namespace

QString GeneralTemperWidget::configFilePath()
{
    return panelcommon::applicationFolder() + QStringLiteral("/pluginconfig/temparatrue.json");
}

// The head type comes as a topic, whenever the event loop delivers it: also
// while the configuration dialog that holds this panel is opening. Its boxes
// are posted, so that none holds the dialog's show open.
void GeneralTemperWidget::loadConfig(int headType)
{
    // A panel applies one configuration in its life: its tables are built
    // once, for the channels of the first head type that matched.
    if (m_configApplied)
        return;
    const QString path = configFilePath();
    QFile file(path);
    if (!file.exists()) {
        qWarning() << "temparatrue plugin load config error" << path;
        return;
    }
    // A file that is there but cannot be read or parsed leaves the panel
    // without its table and buttons: the operator is told why, where a
    // missing file (a machine without temperature channels) is only logged.
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "temparatrue plugin load config error" << path << file.errorString();
        panelcommon::postBox(this, QMessageBox::Warning, tr("警告"), tr("读取温度配置文件失败：%1").arg(path));
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (error.error != QJsonParseError::NoError) {
        logParseError(path, error);
        panelcommon::postBox(this, QMessageBox::Warning, tr("警告"), tr("读取温度配置文件失败：%1").arg(path));
        return;
    }
    const QJsonObject root = document.object();

    bool matched = false;
    const QJsonArray types = root.value(QStringLiteral("supportNozzleTypes")).toArray();
    for (const QJsonValue& value : types) {
        const QJsonObject entry = value.toObject();
        if (entry.value(QStringLiteral("nozzleType")).toInt(0) != headType)
            continue;
        qDebug() << "current nozzletype" << entry.value(QStringLiteral("nozzleName")).toString();
        m_magnification = entry.value(QStringLiteral("maganification")).toDouble(0);

        qDeleteAll(m_channels);
        m_channels.clear();
        QStringList headers;
        for (const QJsonValue& c : entry.value(QStringLiteral("channels")).toArray()) {
            const QJsonObject channel = c.toObject();
            auto* config = new ChannelConfig;
            config->name = QCoreApplication::translate(
                "GeneralTemperWidget", channel.value(QStringLiteral("name")).toString().toUtf8().constData());
            config->decimals = channel.value(QStringLiteral("decimal")).toInt(0);
            config->channelIndex = channel.value(QStringLiteral("channelIndex")).toInt(0);
            config->edit = channel.value(QStringLiteral("edit")).toBool(false);
            config->min = channel.value(QStringLiteral("min")).toDouble(0);
            config->max = channel.value(QStringLiteral("max")).toDouble(50);
            headers << config->name;
            m_channels.append(config);
        }
        m_channelCount = m_channels.size();
        ui->tempTableWidget->setColumnCount(m_channelCount);
        ui->tempTableWidget->setHorizontalHeaderLabels(headers);
        ui->readButton->setEnabled(true);
        ui->saveButton->setEnabled(true);
        m_configApplied = true;
        matched = true;
        break;
    }
    if (!matched) {
        qDebug() << "未配置对应喷头类型的温度" << headType;
        panelcommon::postBox(this, QMessageBox::Warning, tr("警告"), tr("未配置对应喷头类型的温度%1").arg(headType));
    }
    ui->autoBox->setChecked(root.value(QStringLiteral("autoRead")).toBool(false));
    ui->intervalTimeBox->setValue(root.value(QStringLiteral("intervalTime")).toInt(0));
}

bool GeneralTemperWidget::saveConfig()
{
    const QString path = configFilePath();
    QFile file(path);
    if (!file.exists()) {
        qWarning() << "temparatrue plugin load config error" << path;
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "temparatrue plugin load config error" << path << file.errorString();
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    if (error.error != QJsonParseError::NoError) {
        logParseError(path, error);
        return false;
    }
    QJsonObject root = document.object();
    root.insert(QStringLiteral("autoRead"), ui->autoBox->isChecked());
    root.insert(QStringLiteral("intervalTime"), ui->intervalTimeBox->value());
    // The file holds every head type's channels: emptied and then cut short
    // by a full disk, it would leave the panel without a table at the next
    // start. It is replaced whole or not at all.
    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Indented);
    std::string why;
    if (!plat::replaceFile(QFile::encodeName(path).toStdString(), text.constData(), std::size_t(text.size()), &why)) {
        qWarning() << "temparatrue plugin save config error" << QString::fromStdString(why);
        return false;
    }
    return true;
}
