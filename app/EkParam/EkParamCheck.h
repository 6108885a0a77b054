#pragma once
// The one check of a value that comes into a parameter from outside the
// operator's hands: the console's own file of kept settings, a configuration
// file (导入配置), the parameter database (从数据库导入) and a board's reply.
// The definition says what the parameter takes: its type, its range, its
// options, a finite number, and a whole number where the setting counts
// (a double whose "DataType" names an integer type, such as a pass count).
// A value it does not take is passed over, the parameter keeps what it
// holds, and the setting is named to the operator in the console's language
// as its page names it, so that what a box shows is what acts.
#include <QString>
#include <QVariant>

#include <string>
#include <vector>

class EkParam;

namespace ekcheck {

// `text` stored with QVariant type id `type` (as EkParam::ValueToString
// writes it) as the value the definition of `param` takes; invalid when it
// does not: another type, a text that is not wholly a number of that type
// (no blanks, no "+", nothing after the number), not finite, not whole where
// the setting counts, outside the range or none of the options.
QVariant FromStored(const EkParam& param, int type, const std::string& text);

// Whether the definition of `param` takes `value` (already of the
// parameter's kind): finite, whole where it counts, inside the range, one of
// the options.
bool Takes(const EkParam& param, const QVariant& value);

// The setting as its page names it, in the console's language: the label
// beside its editor, else the definition's title, else the uid.
QString Name(const EkParam& param);
// The named settings of `uids` (of the current box), once each, in order.
QString Names(const std::vector<std::string>& uids);

// A value read back from a board's reply: set (quietly, as replies are)
// when the definition takes it; otherwise logged, left out of memory (the
// parameter keeps what it holds) and noted for the ReadBackRefusals of this
// thread, if one is open. True when it was set.
bool SetReadBack(EkParam& param, const QVariant& value);

// Collects, while it lives, the uids whose read-back values this thread
// passed over.
class ReadBackRefusals {
public:
    ReadBackRefusals();
    ~ReadBackRefusals();
    ReadBackRefusals(const ReadBackRefusals&) = delete;
    ReadBackRefusals& operator=(const ReadBackRefusals&) = delete;

    const std::vector<std::string>& Uids() const { return m_uids; }
    void Note(const std::string& uid);

private:
    ReadBackRefusals* m_outer;
    std::vector<std::string> m_uids;
};

// The operator's text for board values passed over; empty for none.
QString ToldReadBack(const std::vector<std::string>& uids);

} // namespace ekcheck
