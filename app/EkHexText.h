#pragma once
// Byte buffers as spaced hex text ("0a 1b ff") and back. Byte-array parameter
// values are stored this way, and the command history logs buffers with it.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> HexToBytes(const std::string& text);
QByteArray HexToByteArray(const std::string& text);
std::string BytesToHex(const uint8_t* data, size_t length);
std::string BytesToHex(const std::vector<uint8_t>& bytes);
std::string ByteArrayToHex(const QByteArray& bytes);
