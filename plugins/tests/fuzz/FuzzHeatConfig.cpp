// The temperature panel reads "pluginconfig/temparatrue.json" beside the
// program when the head type is published, and writes two of its keys back
// on Save. The file is edited by service staff: any file must be applied or
// refused without fault, the channels it configures must read, edit and
// save against a board, and Save must leave a file that parsed as an object
// still parsing with its interval in the box's range, and any other file as
// it was.
//
// Input: the head type (one byte), then the file.
#include "PanelFuzz.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cstdint>

using fuzzsupport::check;

namespace {

const char kConfig[] = "pluginconfig/temparatrue.json";

QByteArray readConfig()
{
    QFile file(QCoreApplication::applicationDirPath() + "/" + kConfig);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzsupport::startQt<QApplication>(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    panelfuzz::writeAppFile(kConfig, data + 1, size - 1);
    const QByteArray before = readConfig();
    QJsonParseError error{};
    QJsonDocument::fromJson(before, &error);

    panelfuzz::ModelBoard board;
    fuzzsupport::ModalAnswer answer;
    panelfuzz::LoadedPanel panel("heatpanel.120.x64");
    panelfuzz::publish("boardCount", QTuple(1));
    panelfuzz::publish("headType", QTuple(int(data[0])));
    panel.click("readButton");
    for (QDoubleSpinBox* spin : panel.plugin()->widget()->findChildren<QDoubleSpinBox*>())
        spin->setValue(spin->maximum());
    panel.click("saveButton");

    const QByteArray after = readConfig();
    if (error.error != QJsonParseError::NoError) {
        check(after == before);
        return 0;
    }
    if (after != before) {
        const QJsonDocument saved = QJsonDocument::fromJson(after, &error);
        check(error.error == QJsonParseError::NoError && saved.isObject());
        const int interval = saved.object().value("intervalTime").toInt(-1);
        check(interval >= 500 && interval <= 2000);
    }
    return 0;
}
