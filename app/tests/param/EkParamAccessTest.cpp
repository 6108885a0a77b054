/*
 * Exercises the free functions that read and write parameters by uid, for defined and temporary
 * parameters alike. The tests put parameters into the global g_paramMgr, write through one
 * accessor and read back through another, so byte order, conversions and fallbacks show up as
 * plain values. The manager is shared and nothing here removes what a test has added, so the tests
 * keep to different uids, and access.missing.uid must stay undefined.
 */
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "ParamTestUtil.h"

#include <gtest/gtest.h>

namespace {

// Takes ints so that a byte above 0x7F, such as 0xFE, can stand in a braced list without a
// narrowing error; the cast keeps the low eight bits.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

TEST(ParamAccessTest, ArraysReadWholeElementsOnly)
{
    // Seven bytes leave a remainder for both widths. As int16 they give 01 00 = 1, FE FF = -2 and
    // 05 00 = 5, and the last byte is dropped; as int32 one element fits and three bytes are
    // dropped.
    AddDefinedParam(g_paramMgr, "access.seven", QVariant(Bytes({1, 0, 0xFE, 0xFF, 5, 0, 7})));
    AddDefinedParam(g_paramMgr, "access.empty", QVariant(QByteArray()));

    EXPECT_EQ(GetParamInt16Array("access.seven"), (std::vector<int16_t>{1, -2, 5}));
    EXPECT_EQ(GetParamInt32Array("access.seven"), (std::vector<int32_t>{static_cast<int32_t>(0xFFFE0001)}));
    EXPECT_EQ(GetParamByteArray("access.seven").size(), 7u);
    EXPECT_TRUE(GetParamInt16Array("access.empty").empty());
    EXPECT_TRUE(GetParamInt32Array("access.empty").empty());
}

TEST(ParamAccessTest, ArrayWritersStoreLittleEndianBytes)
{
    AddDefinedParam(g_paramMgr, "access.words", QVariant(QByteArray()));
    EXPECT_TRUE(SetParamInt16Array("access.words", {1, -2}));
    EXPECT_EQ(GetParamBytes("access.words"), Bytes({0x01, 0x00, 0xFE, 0xFF}));
    // 258 is 0x0102, so the low byte 02 comes first.
    EXPECT_TRUE(SetParamInt32Array("access.words", {258}));
    EXPECT_EQ(GetParamBytes("access.words"), Bytes({0x02, 0x01, 0x00, 0x00}));
    EXPECT_TRUE(SetParamBytes("access.words", {9, 8}));
    EXPECT_EQ(GetParamByteArray("access.words"), (std::vector<uint8_t>{9, 8}));

    EXPECT_TRUE(SetTempParamInt16Array("tmp.access.words", {-1, 256}));
    // -1 gives FF FF and 256, which is 0x0100, gives 00 01.
    EXPECT_EQ(GetTempParamByteArray("tmp.access.words"), (std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0x01}));
    EXPECT_EQ(GetTempParamInt16Array("tmp.access.words"), (std::vector<int16_t>{-1, 256}));
    EXPECT_TRUE(SetTempParamInt32Array("tmp.access.words", {-3}));
    EXPECT_EQ(GetTempParamInt32Array("tmp.access.words"), (std::vector<int32_t>{-3}));
}

// What each getter gives for a uid that exists in neither family.
TEST(ParamAccessTest, MissingUidsGiveTheDocumentedFallbacks)
{
    const char* missing = "access.missing.uid";
    EXPECT_FALSE(HasParam(missing));
    EXPECT_EQ(GetParamInt(missing), 0);
    EXPECT_EQ(GetParamDouble(missing), 0.0);
    EXPECT_EQ(GetParamValue(missing), QVariant(0));
    // QVariant's == converts between numeric types, so a fallback of 0.0 would also equal 0; the
    // type needs its own check.
    EXPECT_EQ(GetParamValue(missing).userType(), QMetaType::Int);
    EXPECT_EQ(GetParamValueInBox(missing, 3), QVariant(0));
    // The integer fallback 0 is turned into text, giving the single character '0', which is byte
    // 0x30. One byte is too short for an int16 or int32, so those arrays come back empty.
    EXPECT_EQ(GetParamBytes(missing), QByteArray("0"));
    EXPECT_EQ(GetParamByteArray(missing), std::vector<uint8_t>{0x30});
    EXPECT_TRUE(GetParamInt16Array(missing).empty());
    EXPECT_TRUE(GetParamInt32Array(missing).empty());
    EXPECT_TRUE(GetParamInt32ArrayInBox(missing, 3).empty());

    EXPECT_FALSE(HasTempParam(missing));
    EXPECT_EQ(GetTempParamInt(missing), 0);
    EXPECT_EQ(GetTempParamDouble(missing), 0.0);
    EXPECT_EQ(GetTempParamInt64(missing), 0);
    // A missing temporary parameter gives an invalid QVariant instead of 0, so its string and byte
    // forms are empty rather than "0".
    EXPECT_FALSE(GetTempParamValue(missing).isValid());
    EXPECT_EQ(GetTempParamString(missing), "");
    EXPECT_TRUE(GetTempParamByteArray(missing).empty());
    EXPECT_TRUE(GetTempParamInt16Array(missing).empty());
    EXPECT_TRUE(GetTempParamInt32Array(missing).empty());

    // Setters for defined parameters refuse an unknown uid, while the temporary setters create it.
    // The last two checks make sure a refused write left nothing behind in either family.
    EXPECT_FALSE(SetParamValue(missing, QVariant(1)));
    EXPECT_FALSE(SetParamBytes(missing, {1}));
    EXPECT_FALSE(SetParamInt32ArrayInBox(missing, {1}, 0));
    EXPECT_FALSE(HasParam(missing));
    EXPECT_FALSE(HasTempParam(missing));
}

TEST(ParamAccessTest, TempSetterCreatesThenChanges)
{
    MessageCapture capture;
    EXPECT_TRUE(SetTempParamValue("tmp.access.xdpi", QVariant(720)));
    EXPECT_TRUE(HasTempParam("tmp.access.xdpi"));
    EXPECT_EQ(g_paramMgr.FindTempParam("tmp.access.xdpi")->Remark, "TempParam");
    EXPECT_TRUE(SetTempParamValue("tmp.access.xdpi", QVariant(1440)));
    EXPECT_EQ(GetTempParamInt("tmp.access.xdpi"), 1440);
    EXPECT_EQ(GetTempParamString("tmp.access.xdpi"), "1440");
    // Creating a temporary uid twice logs a critical message, so silence here shows that the
    // second set changed the existing parameter.
    EXPECT_TRUE(capture.Messages().empty());
    EXPECT_FALSE(HasParam("tmp.access.xdpi"));

    EXPECT_TRUE(SetTempParamValue("tmp.access.mac", QVariant(qlonglong(0x0A1B2C3D4E5FLL))));
    EXPECT_EQ(GetTempParamInt64("tmp.access.mac"), 0x0A1B2C3D4E5FLL);
    EXPECT_TRUE(SetTempParamValue("tmp.access.config", QVariant(QString("16C"))));
    EXPECT_EQ(GetTempParamString("tmp.access.config"), "16C");
    EXPECT_TRUE(SetTempParamBytes("tmp.access.bits", {0x81}));
    EXPECT_EQ(GetTempParamValue("tmp.access.bits"), QVariant(Bytes({0x81})));
}

TEST(ParamAccessTest, DefinedGettersConvertLikeQt)
{
    AddDefinedParam(g_paramMgr, "access.flag", QVariant(true));
    AddDefinedParam(g_paramMgr, "access.ratio", QVariant(2.75));
    EXPECT_EQ(GetParamInt("access.flag"), 1);
    EXPECT_EQ(GetParamBytes("access.flag"), QByteArray("true"));
    EXPECT_EQ(GetParamDouble("access.ratio"), 2.75);
    // 2.75 is rounded to the nearest integer, not cut to 2.
    EXPECT_EQ(GetParamInt("access.ratio"), 3);
    EXPECT_EQ(ParamValueToBytes(QVariant(-12)), QByteArray("-12"));
    // An invalid value gives no bytes, whereas a missing uid gives "0" because its fallback is a
    // valid int.
    EXPECT_TRUE(ParamValueToBytes(QVariant()).isEmpty());
}

TEST(ParamAccessTest, SetterTellsListenersOnlyOnARealChange)
{
    EkParam* param = AddDefinedParam(g_paramMgr, "access.listened", QVariant(5));
    int heard = 0;
    // The uid test keeps changes to other parameters of the shared manager out of the count. The
    // handler is kept in a variable because RemoveListener needs the same receiver and handler
    // pair.
    const EkParamChangedHandler count = [](void* r, EkParam* sender, EkVariant) {
        if (sender->GetUid() == "access.listened")
            ++*static_cast<int*>(r);
    };
    ASSERT_TRUE(g_paramMgr.AddListener(&heard, count));
    // 5.0 compares equal to 5, so nothing is announced, yet the setter returns true: the result
    // does not tell whether the value changed.
    EXPECT_TRUE(SetParamValue("access.listened", QVariant(5.0)));
    EXPECT_EQ(heard, 0);
    EXPECT_TRUE(SetParamValue("access.listened", QVariant(6)));
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(param->GetValue(), QVariant(6));
    EXPECT_TRUE(g_paramMgr.RemoveListener(&heard, count));
    EXPECT_TRUE(SetParamValue("access.listened", QVariant(7)));
    EXPECT_EQ(heard, 1);
}

TEST(ParamAccessTest, InBoxFormsAddressTheClonedBox)
{
    AddDefinedParam(g_paramMgr, "access.offsets", QVariant(Bytes({1, 0, 0, 0})));
    // The clone gives box 42 its own access.offsets, so writing 7 and 8 there leaves the 1 in the
    // current box alone.
    g_paramMgr.CloneBox(42);
    EXPECT_TRUE(SetParamInt32ArrayInBox("access.offsets", {7, 8}, 42));
    EXPECT_EQ(GetParamInt32ArrayInBox("access.offsets", 42), (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(GetParamInt32Array("access.offsets"), (std::vector<int32_t>{1}));
    EXPECT_EQ(GetParamValueInBox("access.offsets", 42), QVariant(Bytes({7, 0, 0, 0, 8, 0, 0, 0})));
}

} // namespace
