/*
 * Saves and loads parameter values per printer through the SQLite store, and opens the resulting
 * database directly to check what was written. The fixture fills box 0 with one parameter each of
 * int, double, byte array and bool, plus one parameter in box 1 that the store has to leave alone.
 * A test usually saves, overwrites the values in memory, loads again and compares, so a load that
 * did nothing would show. RowsOf reads rows without going through the store, which keeps a save
 * error from being hidden by a matching load error.
 */
#include "EkParamWarehouse/EkParamWarehouseSQLite.h"
#include "ParamTestUtil.h"
#include "StoreTestUtil.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

// Relative, so it is resolved against the current working directory at the moment of use.
const char* const kDbFile = "db/params/align.db";

// One stored value: sn is the table's autoincrement key, type a QMetaType id, and the value is
// kept as text whatever its type.
struct Row {
    int64_t sn;
    int type;
    std::string value;
    std::string updateTime;
};

// uid → row of one printer
std::map<std::string, Row> RowsOf(int64_t mac)
{
    // Opening read-only throws when the database is missing instead of creating it, so looking at
    // the rows can't produce the file a test asks about.
    SQLite::Database db(kDbFile, SQLite::OPEN_READONLY);
    SQLite::Statement select(db, "SELECT uid, sn, str_type, str_value, update_time FROM print_params "
                                 "WHERE printer_mac = ?");
    // Bind positions count from 1, column positions from 0. The 64-bit overload is needed because
    // a key such as 52236429074 does not fit in 32 bits.
    select.bind(1, mac);
    std::map<std::string, Row> rows;
    while (select.executeStep()) {
        // str_value and update_time may be NULL in this table; the "" fallback turns that into an
        // empty string instead of building a std::string from a null pointer.
        Row row{select.getColumn(1).getInt64(), select.getColumn(2).getInt(), select.getColumn(3).getText(""),
                select.getColumn(4).getText("")};
        // Must run before the assignment below, which would silently overwrite the first of two
        // rows with the same uid.
        EXPECT_EQ(rows.count(select.getColumn(0).getText()), 0u) << "two rows for one uid";
        rows[select.getColumn(0).getText()] = row;
    }
    return rows;
}

// The boxes own the parameters; the raw pointers are shortcuts into them and stay valid only while
// their entries remain in the map.
class SQLiteStoreTest : public WorkFolderTest {
protected:
    void SetUp() override
    {
        // This override replaces the base version, so the base preparation runs only because it is
        // called here.
        WorkFolderTest::SetUp();
        count = AddParam(boxes, 0, "print.count", QVariant(5));
        speed = AddParam(boxes, 0, "print.speed", QVariant(2.5));
        bytes = AddParam(boxes, 0, "print.bytes", QVariant(QByteArray("\x0a\xff", 2)));
        flag = AddParam(boxes, 0, "print.flag", QVariant(true));
        // Shares its uid with count but sits in box 1, so a store that matched on uid alone would
        // change the 99.
        other = AddParam(boxes, 1, "print.count", QVariant(99));
    }

    // Sets the four box 0 parameters through the quiet setter; the box 1 parameter keeps its
    // value.
    void SetValues(int c, double s, const QByteArray& b, bool f)
    {
        count->SetValueQuiet(c);
        speed->SetValueQuiet(s);
        bytes->SetValueQuiet(b);
        flag->SetValueQuiet(f);
    }

    EkParamWarehouseSQLite store;
    EkParamBoxMap boxes;
    EkParam* count = nullptr;
    EkParam* speed = nullptr;
    EkParam* bytes = nullptr;
    EkParam* flag = nullptr;
    EkParam* other = nullptr;
};

TEST_F(SQLiteStoreTest, EachPrinterGetsItsOwnValues)
{
    // One key is beyond 32 bits and the other is negative, so both the width and the sign of the
    // stored number are exercised.
    const std::string macA = "52236429074";
    const std::string macB = "-7";
    ASSERT_TRUE(store.SaveTo(macA, boxes));
    SetValues(1, -0.5, QByteArray("\x01", 1), false);
    ASSERT_TRUE(store.SaveTo(macB, boxes));
    EXPECT_TRUE(fs::exists(kDbFile));

    // Only box 0 is stored, as text and type.
    const auto rowsA = RowsOf(52236429074LL);
    ASSERT_EQ(rowsA.size(), 4u);
    EXPECT_EQ(rowsA.at("print.count").type, QMetaType::Int);
    EXPECT_EQ(rowsA.at("print.count").value, "5");
    EXPECT_EQ(rowsA.at("print.bytes").type, QMetaType::QByteArray);
    // Bytes are stored as two-digit lower-case hex separated by spaces: 0x0a, 0xff becomes "0a
    // ff".
    EXPECT_EQ(rowsA.at("print.bytes").value, "0a ff");
    EXPECT_EQ(rowsA.at("print.flag").value, "true");
    EXPECT_EQ(RowsOf(-7).at("print.speed").value, "-0.500000");

    // Registered after both saves, so the count covers the quiet resets and the three loads that
    // follow. It must still be 0 at the end.
    ObserverCount observers;
    for (EkParam* p : {count, speed, bytes, flag})
        p->AddObserver(&observers, &ObserverCount::Observe);
    MessageCapture capture;
    // Each value now differs from what was saved for macA, so only a real load can bring back 5,
    // 2.5, the two bytes and true.
    SetValues(0, 0.0, QByteArray(), false);
    ASSERT_TRUE(store.LoadFrom(macA, boxes));
    EXPECT_EQ(count->GetValue(), QVariant(5));
    EXPECT_EQ(speed->GetValue(), QVariant(2.5));
    EXPECT_EQ(bytes->GetValue(), QVariant(QByteArray("\x0a\xff", 2)));
    EXPECT_EQ(flag->GetValue(), QVariant(true));
    EXPECT_EQ(other->GetValue(), QVariant(99));

    ASSERT_TRUE(store.LoadFrom(macB, boxes));
    EXPECT_EQ(count->GetValue(), QVariant(1));
    EXPECT_EQ(speed->GetValue(), QVariant(-0.5));
    EXPECT_EQ(bytes->GetValue(), QVariant(QByteArray("\x01", 1)));
    EXPECT_EQ(flag->GetValue(), QVariant(false));

    // A printer without rows changes nothing.
    ASSERT_TRUE(store.LoadFrom("12345", boxes));
    EXPECT_EQ(count->GetValue(), QVariant(1));
    EXPECT_EQ(observers.calls, 0);
    EXPECT_TRUE(capture.Messages().empty());
}

// Pins the schema that a first save creates: columns, defaults, primary key and indexes.
TEST_F(SQLiteStoreTest, DatabaseIsCreatedWithItsTableAndIndexes)
{
    ASSERT_TRUE(store.SaveTo("1", boxes));
    SQLite::Database db(kDbFile, SQLite::OPEN_READONLY);

    // Holds fields 1 to 5 of a table_info row; field 0 is just the column's position.
    struct Column {
        std::string name;
        std::string type;
        int notNull;
        std::string defaultValue;
        int pk;
    };
    std::vector<Column> columns;
    SQLite::Statement info(db, "PRAGMA table_info(print_params)");
    while (info.executeStep())
        columns.push_back({info.getColumn(1).getText(), info.getColumn(2).getText(), info.getColumn(3).getInt(),
                           info.getColumn(4).getText(""), info.getColumn(5).getInt()});
    const Column expected[] = {
        {"sn", "INTEGER", 0, "", 1},           {"printer_mac", "INTEGER", 1, "", 0},
        {"uid", "VARCHAR(200)", 1, "", 0},     {"str_type", "INTEGER", 1, "0", 0},
        {"str_value", "TEXT", 0, "", 0},       {"update_time", "DATETIME", 0, "CURRENT_TIMESTAMP", 0},
    };
    // Has to stop the test on a mismatch, since the loop indexes both lists by the same i.
    ASSERT_EQ(columns.size(), std::size(expected));
    for (size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(columns[i].name, expected[i].name);
        EXPECT_EQ(columns[i].type, expected[i].type) << expected[i].name;
        EXPECT_EQ(columns[i].notNull, expected[i].notNull) << expected[i].name;
        EXPECT_EQ(columns[i].defaultValue, expected[i].defaultValue) << expected[i].name;
        EXPECT_EQ(columns[i].pk, expected[i].pk) << expected[i].name;
    }
    // table_info does not report AUTOINCREMENT, so the stored CREATE TABLE text is searched for
    // it.
    EXPECT_THAT(db.execAndGet("SELECT sql FROM sqlite_master WHERE name = 'print_params'").getString(),
                ::testing::HasSubstr("AUTOINCREMENT"));

    // index name → (unique, columns)
    std::map<std::string, std::pair<int, std::string>> indexes;
    SQLite::Statement list(db, "PRAGMA index_list(print_params)");
    while (list.executeStep()) {
        const std::string name = list.getColumn(1).getText();
        std::string cols;
        SQLite::Statement of(db, "SELECT name FROM pragma_index_info(?) ORDER BY seqno");
        of.bind(1, name);
        while (of.executeStep())
            cols += std::string(cols.empty() ? "" : ",") + of.getColumn(0).getText();
        indexes[name] = {list.getColumn(2).getInt(), cols};
    }
    const std::map<std::string, std::pair<int, std::string>> wanted = {
        {"printer_mac", {0, "printer_mac"}}, {"uid", {0, "uid"}}, {"uid_printer_mac", {1, "uid,printer_mac"}}};
    // Comparing whole maps also fails on an extra index. The primary key adds none, as an INTEGER
    // PRIMARY KEY is the rowid itself.
    EXPECT_EQ(indexes, wanted);
}

// A replaced row is a new row with a higher sn, which must hold even for the three parameters
// whose values did not change.
TEST_F(SQLiteStoreTest, SavingAgainReplacesEachRowOfThatPrinter)
{
    ASSERT_TRUE(store.SaveTo("300", boxes));
    ASSERT_TRUE(store.SaveTo("301", boxes));
    {
        // The braces close this connection before the store is used again. The times are set far
        // back because CURRENT_TIMESTAMP counts whole seconds, and two saves within one second
        // would look the same.
        SQLite::Database db(kDbFile, SQLite::OPEN_READWRITE);
        db.exec("UPDATE print_params SET update_time = '2000-01-01 00:00:00'");
    }
    const auto before = RowsOf(300);
    count->SetValueQuiet(6);
    ASSERT_TRUE(store.SaveTo("300", boxes));

    const auto after = RowsOf(300);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& entry : after) {
        // at() throws for a uid that was not there before, so together with the equal sizes this
        // also proves that the set of uids is unchanged.
        EXPECT_GT(entry.second.sn, before.at(entry.first).sn) << entry.first;
        EXPECT_NE(entry.second.updateTime, "2000-01-01 00:00:00") << entry.first;
    }
    EXPECT_EQ(after.at("print.count").value, "6");
    // The other printer's rows are not touched.
    EXPECT_EQ(RowsOf(301).at("print.count").updateTime, "2000-01-01 00:00:00");
}

// A failed load reports exactly one critical message, leaves the values alone and does not create
// an empty database as a side effect.
TEST_F(SQLiteStoreTest, LoadingWithoutDatabaseFails)
{
    MessageCapture capture;
    EXPECT_FALSE(store.LoadFrom("1", boxes));
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].first, QtCriticalMsg);
    EXPECT_THAT(capture.Messages()[0].second, StartsWith("SQLite exception: "));
    EXPECT_FALSE(fs::exists(kDbFile));
    EXPECT_EQ(count->GetValue(), QVariant(5));
}

// The text "not a mac" is stored under key 0, so loading with "0" finds the same four rows.
TEST_F(SQLiteStoreTest, MacTextThatIsNotANumberIsPrinterZero)
{
    ASSERT_TRUE(store.SaveTo("not a mac", boxes));
    EXPECT_EQ(RowsOf(0).size(), 4u);
    SetValues(0, 0.0, QByteArray(), false);
    ASSERT_TRUE(store.LoadFrom("0", boxes));
    EXPECT_EQ(count->GetValue(), QVariant(5));
}

// Unlike a failed load, this refusal logs nothing, and it comes before even the db folder is made.
TEST_F(SQLiteStoreTest, SavingWithoutBoxZeroFailsQuietly)
{
    EkParamBoxMap onlyBox1;
    AddParam(onlyBox1, 1, "print.count", QVariant(1));
    MessageCapture capture;
    EXPECT_FALSE(store.SaveTo("1", onlyBox1));
    EXPECT_TRUE(capture.Messages().empty());
    EXPECT_FALSE(fs::exists("db"));
}

TEST_F(SQLiteStoreTest, RowsForUnknownUidsArePassedOver)
{
    ASSERT_TRUE(store.SaveTo("9", boxes));
    {
        SQLite::Database db(kDbFile, SQLite::OPEN_READWRITE);
        // sn and update_time are left out and filled by the table itself.
        db.exec("INSERT INTO print_params (printer_mac, uid, str_type, str_value) VALUES (9, 'gone.param', 2, '3')");
        // 8 differs from both the saved 5 and the fresh parameter's 0, so the result can only come
        // from the edited row.
        db.exec("UPDATE print_params SET str_value = '8' WHERE uid = 'print.count'");
    }
    EkParamBoxMap fresh;
    EkParam* freshCount = AddParam(fresh, 0, "print.count", QVariant(0));
    MessageCapture capture;
    ASSERT_TRUE(store.LoadFrom("9", fresh));
    EXPECT_EQ(freshCount->GetValue(), QVariant(8));
    // Still one entry: the row for gone.param did not create a parameter.
    EXPECT_EQ(fresh[0].size(), 1u);
    EXPECT_TRUE(capture.Messages().empty());

    // A map without box 0 gets an empty one.
    EkParamBoxMap none;
    ASSERT_TRUE(store.LoadFrom("9", none));
    // Has to come before none[0], because operator[] would insert the missing box and make the
    // check meaningless.
    ASSERT_EQ(none.count(0), 1u);
    EXPECT_TRUE(none[0].empty());
}

} // namespace
