// The voltage panel reads "pluginconfig/vol.json" beside the program at
// every head type published. The file is edited by service staff: any file
// must be applied or refused without fault, and the table it configures
// must read, edit, export and save against a board. An edited target goes
// to the board as the low 16 bits of magnification x volts; a product past
// what an int holds stands at the int's nearest bound.
//
// Input: the head type (one byte), then the file.
#include "PanelFuzz.h"

#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdint>

using fuzzsupport::check;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzsupport::startQt<QApplication>(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    panelfuzz::writeAppFile("pluginconfig/vol.json", data + 1, size - 1);

    panelfuzz::ModelBoard board;
    fuzzsupport::ModalAnswer answer;
    panelfuzz::LoadedPanel panel("powerpanel.120.x64");
    panelfuzz::publish("boardCount", QTuple(1));
    panelfuzz::publish("headType", QTuple(int(data[0])));
    panelfuzz::publish("connected", QTuple(1));
    for (QDoubleSpinBox* spin : panel.plugin()->widget()->findChildren<QDoubleSpinBox*>())
        spin->setValue(spin->maximum());

    QJsonObject document = panel.plugin()->GetParaJsonValue();
    for (const QJsonValue& item : document.value("para").toArray()) {
        const int value = item.toObject().value("value").toInt(-1);
        check(value >= 0 && value <= 0xFFFF);
    }
    panel.click("saveButton");
    panel.plugin()->SetParaJsonValue(document);
    return 0;
}
