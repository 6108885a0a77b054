#pragma once
// Settings of 高级设置 that its 保存 takes but that no board holds: no command
// table carries them, so the boards cannot give them back after a restart.
// The console keeps them itself, in "json/console_params.json" of the
// working folder, and puts them back at its next start; the boards' own
// values still come from the boards.
//
// The file is one JSON object, a member per kept uid, each holding the value
// as the value stores write it: {"Type": <QVariant type id>, "StringValue":
// <text>} (EkParam::ValueToString / ValueFromString).
#include <QVariant>

#include <string>
#include <vector>

namespace ekkept {

extern const char* const kFile;

// The kept uids, in file order.
const std::vector<std::string>& KeptUids();
bool IsKept(const std::string& uid);

// Reads the file into the current box's parameters (quietly, as a value
// store does: no handler runs) and remembers what it holds. A missing file
// keeps the definitions' values; a file that cannot be read or parsed is
// logged and read as missing. A member that is not a kept uid, or not a
// value, is passed over. Called at start-up, after the definitions load.
void Load(const std::string& path = kFile);

// Writes the kept values as they now are; true when the file holds them.
// On failure the old file is left whole and `error` says why.
bool Save(std::string* error, const std::string& path = kFile);

// What the file held at the last Load or successful Save, uid by uid: the
// values a failed Save puts back in memory. A uid the file did not hold
// has the value it had when Load ran.
QVariant StoredValue(const std::string& uid);

} // namespace ekkept
