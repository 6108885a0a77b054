// Views made by operator[], member traversal and moves.
#include "CJsonObject.hpp"

#include <gtest/gtest.h>

#include <vector>

using neb::CJsonObject;

namespace {

const char kMoveErrorText[] = "can not move a non-independent(internal) CJsonObject from one to another.";

std::vector<std::string> AllKeys(CJsonObject& doc)
{
    std::vector<std::string> keys;
    std::string key;
    while (doc.GetKey(key))
        keys.push_back(key);
    return keys;
}

// ------------------------------------------------------ views

TEST(CJsonObjectViews, MissingMemberGivesOneDetachedObjectUntilAdded)
{
    CJsonObject doc("{\"a\":1}");
    CJsonObject& missing = doc["b"];
    EXPECT_TRUE(missing.IsEmpty());
    EXPECT_EQ(&doc["b"], &missing);

    // Writes into the detached object never reach the document.
    ASSERT_TRUE(missing.Add("x", 1));
    EXPECT_EQ(doc.ToString(), "{\"a\":1}");
    EXPECT_EQ(doc["b"].ToString(), "{\"x\":1}");

    ASSERT_TRUE(doc.Add("b", "new"));
    CJsonObject& view = doc["b"];
    EXPECT_EQ(view.ToString(), "\"new\"");
}

TEST(CJsonObjectViews, KeysThatDifferInCaseGiveTwoViewsOfOneMember)
{
    CJsonObject doc("{\"a\":{\"n\":1}}");
    CJsonObject& lower = doc["a"];
    CJsonObject& upper = doc["A"];
    EXPECT_NE(&lower, &upper);
    EXPECT_TRUE(doc.KeyExist("A"));
    ASSERT_TRUE(upper.Replace("n", 2));
    EXPECT_EQ(lower.ToString(), "{\"n\":2}");
    EXPECT_EQ(doc.ToString(), "{\"a\":{\"n\":2}}");
    EXPECT_FALSE(doc.Add("A", 3));
    EXPECT_EQ(doc.GetErrorText(), "key exists!");
}

TEST(CJsonObjectViews, WritesThroughBorrowingViewsEditTheParentInPlace)
{
    CJsonObject doc(R"({"PrintPara":{"Speed":1,"Heads":[10,20]},"Other":true})");
    ASSERT_TRUE(doc["PrintPara"].Replace("speed", 5u));
    ASSERT_TRUE(doc["PrintPara"]["Heads"].Add(30));
    ASSERT_TRUE(doc["PrintPara"]["Heads"].Replace(0u, -10));
    ASSERT_TRUE(doc["PrintPara"].AddEmptySubArray("Colors"));
    EXPECT_EQ(doc.ToString(), R"({"PrintPara":{"speed":5,"Heads":[-10,20,30],"Colors":[]},"Other":true})");

    // A view that is reassigned leaves its parent and owns a copy.
    CJsonObject& para = doc["PrintPara"];
    para = CJsonObject("{\"z\":0}");
    ASSERT_TRUE(para.Add("y", 1));
    EXPECT_EQ(para.ToString(), "{\"z\":0,\"y\":1}");
    EXPECT_EQ(doc.ToString(), R"({"PrintPara":{"speed":5,"Heads":[-10,20,30],"Colors":[]},"Other":true})");
}

TEST(CJsonObjectViews, ReplaceThroughTheParentRenewsTheViewOfThatKey)
{
    CJsonObject doc(R"({"p":{"x":1}})");
    EXPECT_EQ(doc["p"].ToString(), "{\"x\":1}");
    ASSERT_TRUE(doc.Replace("p", CJsonObject("[1,2]")));
    EXPECT_EQ(doc["p"].ToString(), "[1,2]");
    ASSERT_TRUE(doc.Delete("p"));
    EXPECT_TRUE(doc["p"].IsEmpty());
}

TEST(CJsonObjectViews, AViewOfAViewOutlivesEditsThroughAnotherCaseOfItsKey)
{
    // Two views of one member each keep their own subviews; removing the
    // item through one must not leave the other pointing at freed memory.
    CJsonObject doc(R"({"p":{"x":{"deep":[1,2,3]}}})");
    CJsonObject& upperX = doc["P"]["x"];
    CJsonObject& deep = upperX["deep"];
    ASSERT_TRUE(doc["p"].Delete("x"));
    EXPECT_EQ(doc.ToString(), "{\"p\":{}}");
    EXPECT_EQ(deep.ToString(), "[1,2,3]");
    ASSERT_TRUE(deep.Add(4));
    EXPECT_EQ(upperX.ToString(), "{\"deep\":[1,2,3,4]}");
    EXPECT_EQ(doc.ToString(), "{\"p\":{}}");
}

TEST(CJsonObjectViews, ElementViewsAcrossAppendInsertAndDelete)
{
    CJsonObject doc(R"([1,{"a":1}])");
    CJsonObject& last = doc[1u];
    CJsonObject& pastEnd = doc[2u];
    EXPECT_TRUE(pastEnd.IsEmpty());
    ASSERT_TRUE(doc.Add(3));
    // The view of the old last element stays valid and live.
    ASSERT_TRUE(last.Replace("a", 2));
    EXPECT_EQ(doc.ToString(), R"([1,{"a":2},3])");
    // The detached view that stood where the new element is was dropped.
    EXPECT_EQ(doc[2u].ToString(), "3");

    EXPECT_EQ(doc[0u].ToString(), "1");
    ASSERT_TRUE(doc.Delete(0u));
    EXPECT_EQ(doc[0u].ToString(), R"({"a":2})");
    EXPECT_EQ(doc[1u].ToString(), "3");  // views past the deleted index went too
    ASSERT_TRUE(doc.AddAsFirst("head"));
    EXPECT_EQ(doc[0u].ToString(), "\"head\"");
    EXPECT_EQ(doc.GetArraySize(), 3);
}

TEST(CJsonObjectViews, ViewsEndWithTheirParent)
{
    auto parent = std::make_unique<CJsonObject>(R"({"a":{"b":[1]}})");
    CJsonObject& b = (*parent)["a"]["b"];
    EXPECT_EQ(b.ToString(), "[1]");
    CJsonObject copy(b);
    parent.reset();
    // The copy owns its own document.
    EXPECT_EQ(copy.ToString(), "[1]");
    ASSERT_TRUE(copy.Add(2));
    EXPECT_EQ(copy.ToString(), "[1,2]");
}

// ------------------------------------------------------ traversal

TEST(CJsonObjectTraversal, VisitsEachMemberOnceThenStartsOver)
{
    CJsonObject doc("{\"a\":1,\"b\":2}");
    EXPECT_EQ(AllKeys(doc), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(AllKeys(doc), (std::vector<std::string>{"a", "b"}));

    std::string key;
    ASSERT_TRUE(doc.GetKey(key));
    EXPECT_EQ(key, "a");
    doc.ResetTraversing();
    ASSERT_TRUE(doc.GetKey(key));
    EXPECT_EQ(key, "a");
    ASSERT_TRUE(doc.Add("c", 3));  // an add puts the cursor back on the root
    EXPECT_EQ(AllKeys(doc), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(CJsonObjectTraversal, RootsWithoutMembers)
{
    std::string key = "unchanged";
    CJsonObject array("[1,2]");
    EXPECT_FALSE(array.GetKey(key));
    CJsonObject emptyObject("{}");
    EXPECT_FALSE(emptyObject.GetKey(key));
    CJsonObject none;
    EXPECT_FALSE(none.GetKey(key));
    EXPECT_EQ(key, "unchanged");

    // A document built by writers: the root's creation puts the cursor on it.
    CJsonObject built;
    ASSERT_TRUE(built.Add("x", 1));
    EXPECT_EQ(AllKeys(built), std::vector<std::string>{"x"});
}

TEST(CJsonObjectTraversal, ViewsWalkTheirOwnMembers)
{
    CJsonObject doc(R"({"outer":1,"sub":{"p":1,"q":2}})");
    EXPECT_EQ(AllKeys(doc["sub"]), (std::vector<std::string>{"p", "q"}));
}

TEST(CJsonObjectTraversal, ReplaceAndDeleteDuringAWalkNeverStrandTheCursor)
{
    CJsonObject doc("{\"a\":1,\"b\":2,\"c\":3}");
    std::string key;
    ASSERT_TRUE(doc.GetKey(key));  // cursor now on b
    ASSERT_TRUE(doc.Replace("B", "two"));
    ASSERT_TRUE(doc.GetKey(key));
    EXPECT_EQ(key, "B");  // the member now in that place
    ASSERT_TRUE(doc.GetKey(key));
    EXPECT_EQ(key, "c");

    doc.ResetTraversing();
    ASSERT_TRUE(doc.GetKey(key));
    ASSERT_TRUE(doc.GetKey(key));  // cursor now on c
    ASSERT_TRUE(doc.Delete("c"));  // restarts the walk
    EXPECT_EQ(AllKeys(doc), (std::vector<std::string>{"a", "B"}));

    // A view's cursor past members removed through another view of its item.
    CJsonObject nested(R"({"s":{"x":1,"y":2}})");
    CJsonObject& lower = nested["s"];
    ASSERT_TRUE(lower.GetKey(key));
    ASSERT_TRUE(nested["S"].Delete("y"));
    ASSERT_TRUE(nested["S"].Delete("x"));
    EXPECT_FALSE(lower.GetKey(key));
    EXPECT_TRUE(AllKeys(lower).empty());
}

// ------------------------------------------------------ moves

TEST(CJsonObjectMove, OwnerGivesUpItsDocument)
{
    CJsonObject doc("{}");
    CJsonObject part("{\"x\":[1,2]}");
    CJsonObject& partView = part["x"];
    EXPECT_EQ(partView.ToString(), "[1,2]");
    ASSERT_TRUE(doc.AddWithMove("part", part));
    EXPECT_TRUE(part.IsEmpty());
    EXPECT_EQ(doc.ToString(), "{\"part\":{\"x\":[1,2]}}");
    EXPECT_TRUE(part["x"].IsEmpty());

    CJsonObject list;
    CJsonObject one("1");
    CJsonObject zero("{\"z\":0}");
    ASSERT_TRUE(list.AddWithMove(one));
    ASSERT_TRUE(list.AddAsFirstWithMove(zero));
    EXPECT_EQ(list.ToString(), "[{\"z\":0},1]");
    EXPECT_TRUE(one.IsEmpty());
    EXPECT_TRUE(zero.IsEmpty());

    CJsonObject replacement("[9]");
    ASSERT_TRUE(list.ReplaceWithMove(1u, replacement));
    CJsonObject named("\"n\"");
    ASSERT_TRUE(doc.ReplaceWithMove("PART", named));
    EXPECT_EQ(list.ToString(), "[{\"z\":0},[9]]");
    EXPECT_EQ(doc.ToString(), "{\"PART\":\"n\"}");
}

TEST(CJsonObjectMove, ViewsAndEmptyObjectsCannotBeMoved)
{
    CJsonObject source("{\"a\":{\"b\":1}}");
    CJsonObject doc("{}");
    EXPECT_FALSE(doc.AddWithMove("v", source["a"]));
    EXPECT_EQ(doc.GetErrorText(), kMoveErrorText);
    EXPECT_EQ(source.ToString(), "{\"a\":{\"b\":1}}");

    CJsonObject empty;
    CJsonObject list("[]");
    EXPECT_FALSE(list.AddAsFirstWithMove(empty));
    EXPECT_EQ(list.GetErrorText(), kMoveErrorText);

    // A view may not swallow the document that holds it.
    CJsonObject& inner = source["a"];
    EXPECT_FALSE(inner.AddWithMove("loop", source));
    EXPECT_EQ(inner.GetErrorText(), kMoveErrorText);
    EXPECT_EQ(source.ToString(), "{\"a\":{\"b\":1}}");
}

TEST(CJsonObjectMove, ArgumentIsEmptiedEvenWhenTheMoveThenFails)
{
    CJsonObject doc("{\"a\":1}");
    CJsonObject other("[1]");
    EXPECT_FALSE(doc.ReplaceWithMove("missing", other));
    EXPECT_TRUE(other.IsEmpty());
    EXPECT_EQ(doc.GetErrorText(), "");
    EXPECT_EQ(doc.ToString(), "{\"a\":1}");

    // The name check comes first: a taken name leaves the argument whole.
    CJsonObject kept("[2]");
    EXPECT_FALSE(doc.AddWithMove("A", kept));
    EXPECT_EQ(doc.GetErrorText(), "key exists!");
    EXPECT_EQ(kept.ToString(), "[2]");

    // So does a wrong root kind.
    EXPECT_FALSE(doc.AddWithMove(kept));
    EXPECT_EQ(doc.GetErrorText(), "not a json array! json object?");
    EXPECT_EQ(kept.ToString(), "[2]");

    CJsonObject list("[0]");
    EXPECT_FALSE(list.ReplaceWithMove(5u, kept));
    EXPECT_TRUE(kept.IsEmpty());
    EXPECT_EQ(list.ToString(), "[0]");
}

}  // namespace
