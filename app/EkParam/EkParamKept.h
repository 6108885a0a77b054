#pragma once
// Where each setting that an operator edits on a page that saves lives
// across a restart of the console, and the console's own file for those
// that no board holds.
//
// A setting bound to an editor of a saving page (高级设置 with its UV lamp
// page, the print page, the calibration page) comes back after a restart
// from one of three places: a board, which takes it in a parameter block
// and gives it back at every 联机; "json/console_params.json" of the working
// folder, which the console writes when a save or an import takes it and
// reads at its next start; or nowhere, a short list of deliberate
// exceptions, each with its reason. Homes() is that table.
//
// The file is one JSON object, a member per kept uid, each holding the value
// as the value stores write it: {"Type": <QVariant type id>, "StringValue":
// <text>} (EkParam::ValueToString / ValueFromString).
#include <QString>
#include <QVariant>

#include <functional>
#include <string>
#include <vector>

namespace ekkept {

extern const char* const kFile;

enum class Home {
    Board,   // a board's block: written by `written`, given back by `readBack`
    Kept,    // the console's file
    NotKept, // a deliberate exception: `why`
};

struct Keeping {
    const char* uid;
    Home home;
    const char* written;  // Board: the command that carries it to the board
    const char* readBack; // Board: the reply that brings it back
    const char* why;      // NotKept: the reason
};

// Every parameter bound to an editor of a page that saves.
const std::vector<Keeping>& Homes();
// Its row; null for a uid the table does not name.
const Keeping* HomeOf(const std::string& uid);

// The kept uids, in file order.
const std::vector<std::string>& KeptUids();
bool IsKept(const std::string& uid);

// Which kept uids a save or an import takes; the others keep what the file
// holds.
using Taken = std::function<bool(const std::string& uid)>;
bool TakeAll(const std::string& uid);

// What Load found that the operator is to be told.
struct LoadReport {
    std::string file;     // the file, as given
    bool unreadable = false;
    bool notAFile = false; // something else (a folder) stands where the file goes
    std::string keptAs;   // where an unreadable file was set aside; empty when it could not be
    // Members whose value was passed over (the definition's value holds):
    // one the definition does not take (EkParamCheck).
    std::vector<std::string> passedOver;
    bool Tells() const { return unreadable || notAFile || !passedOver.empty(); }
};

// Reads the file into the current box's parameters (quietly, as a value
// store does: no handler runs) and remembers what it holds. A missing file
// keeps the definitions' values. A file that cannot be read or parsed is set
// aside (plat::setAsideDamaged) and read as missing; one that cannot be set
// aside is held: no Save of this run writes over it; something else in its
// place (a folder) is told. A member whose value its definition does not
// take (EkParamCheck) is passed over and named; a member this console does
// not know is kept for the next Save. Called at start-up, after the
// definitions load.
LoadReport Load(const std::string& path = kFile);

// Writes the file: the current values of the kept uids that `taken`
// accepts, what the file holds for the others, and the members this console
// does not know as they were. True when the file holds
// them; on failure the old file is left whole and `error` says why.
bool Save(const Taken& taken, std::string* error, const std::string& path = kFile);

// What the file held at the last Load or successful Save, uid by uid: the
// values a failed Save puts back in memory. A uid the file did not hold
// has the value it had when Load ran.
QVariant StoredValue(const std::string& uid);

// Sets the kept uids that `taken` accepts back to StoredValue, through the
// parameter (editors and change handlers follow).
void PutBack(const Taken& taken);

// Save for what a save or an import took; when the file refuses, PutBack
// and `told` gets the operator's text, in the console's language.
bool Keep(const Taken& taken, QString* told);

// The operator's text for what Load found; empty when there is nothing to
// tell.
QString Told(const LoadReport& report);

} // namespace ekkept
