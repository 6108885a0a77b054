/*
 * Implements a JSON document object on top of the ekjson item tree. Reads and writes start from
 * Root(), which is either the tree this object owns or an item it borrows as a view. Readers look
 * an item up by key or index and convert it. Writers that store a value check the root's kind,
 * build a detached item and pass it to one of four private helpers, which link it into the tree or
 * release it. Views made by operator[] are cached in two maps, so a change to the tree also has to
 * drop the views it makes stale.
 */
#include "CJsonObject.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "cjson/EkJsonCore.h"

namespace neb {

namespace {

// Also reported when a new root or a scalar value could not be created, not just when the object
// is empty.
const char kErrNoData[] = "json data is null!";
const char kErrNotObject[] = "not a json object! json array?";
const char kErrNotArray[] = "not a json array! json object?";
const char kErrKeyExists[] = "key exists!";
const char kErrParse[] = "prase json string error at ";
// Used when the source of a move owns no document, which covers views and empty objects, and when
// the target is the source itself or one of its views.
const char kErrMove[] = "can not move a non-independent(internal) CJsonObject from one to another.";
const char kErrSubObject[] = "create sub empty object error!";
const char kErrSubArray[] = "create sub empty array error!";

// Copies an item out by printing and reparsing it. The text is complete before Parse clears the
// target, so the target may be the object that holds pItem. With no item the target keeps its old
// content.
bool ReadDocument(const ekjson::Item* pItem, CJsonObject& oJsonObject)
{
    if (!pItem)
        return false;
    std::string strText;
    ekjson::PrintFormatted(*pItem, strText);
    return oJsonObject.Parse(strText);
}

// Gives the plain text of a scalar: strings come back without quotes or escaping. Null, objects,
// arrays and a missing item all give an empty string, so callers cannot tell these apart from an
// empty JSON string.
std::string ItemText(const ekjson::Item* pItem)
{
    if (!pItem)
        return std::string();
    char buffer[128];
    std::to_chars_result result{buffer, std::errc()};
    switch (pItem->kind) {
    case ekjson::kString:
        return pItem->str;
    case ekjson::kInt: {
        std::string strText;
        ekjson::AppendInteger(*pItem, strText);
        return strText;
    }
    case ekjson::kReal: {
        // "%e" outside 1e-6 .. 1e9, else "%f"; to_chars writes the same text
        // without depending on the process locale, and the "%f" branch is
        // bounded by 1e9, so 128 bytes always suffice.
        double dMagnitude = std::fabs(pItem->real);
        // 2.5 takes the fixed branch and gives 2.500000, while 25000000000 gives 2.500000e+10.
        // Zero is below the lower bound too, so it prints as 0.000000e+00.
        if (dMagnitude < 1.0e-6 || dMagnitude > 1.0e9)
            result = std::to_chars(buffer, buffer + sizeof buffer, pItem->real,
                                   std::chars_format::scientific, 6);
        else
            result = std::to_chars(buffer, buffer + sizeof buffer, pItem->real,
                                   std::chars_format::fixed, 6);
        // to_chars writes no terminating zero, so the end has to come from result.ptr.
        return std::string(buffer, result.ptr);
    }
    case ekjson::kTrue:
        return "true";
    case ekjson::kFalse:
        return "false";
    default:
        return std::string();
    }
}

}  // namespace

// ==================================================================== whole

CJsonObject::CJsonObject() = default;

// A constructor cannot return Parse's result: after bad text the object is empty and GetErrorText
// tells why.
CJsonObject::CJsonObject(const std::string& strJson)
{
    Parse(strJson);
}

// Copying a view yields an object that owns its own tree, since the source is read through its
// text whatever kind of root it has.
CJsonObject::CJsonObject(const CJsonObject& oJsonObject)
{
    Parse(oJsonObject.ToString());
}

// A null pointer gives an empty object with no error text.
CJsonObject::CJsonObject(const CJsonObject* pJsonObject)
{
    if (pJsonObject)
        Parse(pJsonObject->ToString());
}

// Makes a view. It takes its own reference on the item, which Clear gives back, and starts the
// cursor at the root so that the first GetKey call reports the first member.
CJsonObject::CJsonObject(ekjson::Item* pItem, BorrowTag)
    : m_pBorrowedRoot(pItem), m_iCursor(kCursorRoot)
{
    ekjson::Retain(pItem);
}

// Clear deletes the cached views as well, and their destructors do the same for views made from
// them, so references obtained through operator[] end here.
CJsonObject::~CJsonObject()
{
    Clear();
}

// Assigning to a view does not write into the document it came from. Parse drops the borrowed item
// and the view then owns a separate tree, so use Replace on the parent to change a member.
CJsonObject& CJsonObject::operator=(const CJsonObject& oJsonObject)
{
    // Printed before Parse clears: the source may be this object or one of
    // its views.
    std::string strText = oJsonObject.ToString();
    Parse(strText);
    return *this;
}

// Compares the compact text of both sides, so a view can equal an owned document. Two empty
// objects are equal because both print as an empty string.
bool CJsonObject::operator==(const CJsonObject& oJsonObject) const
{
    return ToString() == oJsonObject.ToString();
}

bool CJsonObject::Parse(const std::string& strJson)
{
    // The old content goes first, so a failed parse leaves the object empty rather than unchanged.
    Clear();
    const char* pText = strJson.c_str();
    // Skips a UTF-8 byte order mark. The size test comes first so that memcmp has three bytes to
    // read.
    if (strJson.size() > 2 && std::memcmp(pText, "\xEF\xBB\xBF", 3) == 0)
        pText += 3;
    const char* pStop = pText;
    ekjson::Item* pRoot = ekjson::Parse(pText, &pStop);
    if (!pRoot) {
        m_uiErrorPos = static_cast<std::size_t>(pStop - strJson.c_str());
        // pStop points into the input, so the message ends with the text from the place where
        // parsing stopped.
        m_strErrorText = std::string(kErrParse) + pStop;
        return false;
    }
    m_pOwnedRoot = pRoot;
    m_iCursor = kCursorRoot;
    return true;
}

// Returns the object to the empty state. On a view this gives up only the borrowed reference; the
// item stays in its parent document. The error text is kept.
void CJsonObject::Clear()
{
    // The roots may be released before the views are deleted because each view on an item holds a
    // reference of its own and releases it in its own Clear.
    ekjson::Release(m_pOwnedRoot);
    m_pOwnedRoot = nullptr;
    ekjson::Release(m_pBorrowedRoot);
    m_pBorrowedRoot = nullptr;
    m_iCursor = kCursorNone;
    DropAllViews();
}

// Empty means that there is no root at all. A document parsed from {} or [] has a root and is not
// empty.
bool CJsonObject::IsEmpty() const
{
    return Root() == nullptr;
}

bool CJsonObject::IsArray() const
{
    ekjson::Item* pRoot = Root();
    return pRoot && pRoot->kind == ekjson::kArray;
}

// Gives an empty string when there is no root, which differs from the text {} of an object without
// members.
std::string CJsonObject::ToString() const
{
    std::string strText;
    if (ekjson::Item* pRoot = Root())
        ekjson::PrintCompact(*pRoot, strText);
    return strText;
}

std::string CJsonObject::ToFormattedString() const
{
    std::string strText;
    if (ekjson::Item* pRoot = Root())
        ekjson::PrintFormatted(*pRoot, strText);
    return strText;
}

const std::string& CJsonObject::GetErrorText() const
{
    return m_strErrorText;
}

// ================================================================ internals

ekjson::Item* CJsonObject::Root() const
{
    // At most one of the two pointers is set: Parse clears both before it stores a tree, and the
    // write checks create a root only when neither exists.
    return m_pOwnedRoot ? m_pOwnedRoot : m_pBorrowedRoot;
}

// The root's kind is not checked here, so GetMember is also called for a root that is not an
// object.
ekjson::Item* CJsonObject::ItemAt(const std::string& strKey) const
{
    ekjson::Item* pRoot = Root();
    return pRoot ? ekjson::GetMember(*pRoot, strKey) : nullptr;
}

// Negative indexes must be refused before the cast: -1 would turn into the largest size_t value.
ekjson::Item* CJsonObject::ItemAt(int iWhich) const
{
    ekjson::Item* pRoot = Root();
    if (!pRoot || pRoot->kind != ekjson::kArray || iWhich < 0)
        return nullptr;
    return ekjson::ArrayAt(*pRoot, static_cast<std::size_t>(iWhich));
}

// The caller owns the returned item until it is linked into a tree. Because the text is taken
// first, the argument may be this object or one of its views without making the tree contain
// itself.
ekjson::Item* CJsonObject::CopyOf(const CJsonObject& oJsonObject)
{
    std::string strText = oJsonObject.ToString();
    const char* pStop = strText.c_str();
    ekjson::Item* pCopy = ekjson::Parse(strText.c_str(), &pStop);
    if (!pCopy)
        m_strErrorText = std::string(kErrParse) + pStop;
    return pCopy;
}

// Transfers ownership without copying. The caller must link or release the result, since the
// argument no longer refers to it. References from the argument's operator[] are invalid
// afterwards.
ekjson::Item* CJsonObject::TakeFrom(CJsonObject& oJsonObject)
{
    // A document cannot be moved into itself or into one of its own views:
    // that would hang the tree under its own branch. Refused like a view.
    if (!oJsonObject.m_pOwnedRoot || oJsonObject.HasView(this)) {
        m_strErrorText = kErrMove;
        return nullptr;
    }
    ekjson::Item* pTaken = oJsonObject.m_pOwnedRoot;
    // Must be reset before Clear, which would otherwise release the tree that is about to be
    // returned.
    oJsonObject.m_pOwnedRoot = nullptr;
    // The argument is left as after Clear: its views go with the document.
    oJsonObject.Clear();
    return pTaken;
}

// Checks that members can be written. With bCreate false a missing root is an error; with true an
// empty object gets a new object root. A root of another kind is refused in both cases and left
// untouched.
bool CJsonObject::ObjectRootForWrite(bool bCreate)
{
    ekjson::Item* pRoot = Root();
    if (!pRoot) {
        if (!bCreate) {
            m_strErrorText = kErrNoData;
            return false;
        }
        // The new root is an owned one, even when this object was handed out by operator[] for a
        // missing member. Such an object then builds a document of its own and does not add
        // anything to its parent.
        m_pOwnedRoot = ekjson::NewItem(ekjson::kObject);
        if (!m_pOwnedRoot) {
            m_strErrorText = kErrNoData;
            return false;
        }
        m_iCursor = kCursorRoot;
        return true;
    }
    if (pRoot->kind != ekjson::kObject) {
        m_strErrorText = kErrNotObject;
        return false;
    }
    return true;
}

// The array counterpart of ObjectRootForWrite. It leaves the cursor alone because GetKey returns
// before looking at it when the root is an array.
bool CJsonObject::ArrayRootForWrite(bool bCreate)
{
    ekjson::Item* pRoot = Root();
    if (!pRoot) {
        if (!bCreate) {
            m_strErrorText = kErrNoData;
            return false;
        }
        m_pOwnedRoot = ekjson::NewItem(ekjson::kArray);
        if (!m_pOwnedRoot) {
            m_strErrorText = kErrNoData;
            return false;
        }
        return true;
    }
    if (pRoot->kind != ekjson::kArray) {
        m_strErrorText = kErrNotArray;
        return false;
    }
    return true;
}

// Searches the cached views recursively. TakeFrom relies on it to refuse calls such as
// doc["a"].AddWithMove("k", doc), where the target lies inside the source.
bool CJsonObject::HasView(const CJsonObject* pObject) const
{
    if (pObject == this)
        return true;
    for (const auto& entry : m_mapElementViews) {
        if (entry.second->HasView(pObject))
            return true;
    }
    for (const auto& entry : m_mapMemberViews) {
        if (entry.second->HasView(pObject))
            return true;
    }
    return false;
}

// Has to be called when the item stored under a key changes, or operator[] would go on returning
// the cached view of the former item. The entry leaves the map before the view is deleted.
void CJsonObject::DropMemberView(const std::string& strKey)
{
    auto it = m_mapMemberViews.find(strKey);
    if (it == m_mapMemberViews.end())
        return;
    CJsonObject* pView = it->second;
    m_mapMemberViews.erase(it);
    delete pView;
}

// Drops the views at uiWhich and above, for changes that shift or create elements from that index
// on. Views at lower indexes still match their elements and stay valid.
void CJsonObject::DropElementViewsFrom(uint32_t uiWhich)
{
    auto it = m_mapElementViews.lower_bound(uiWhich);
    while (it != m_mapElementViews.end()) {
        CJsonObject* pView = it->second;
        // erase returns the next entry, which keeps the loop going after the current one is gone.
        it = m_mapElementViews.erase(it);
        delete pView;
    }
}

// Ends the life of all objects this one handed out through operator[], including the empty ones
// made for missing members and elements.
void CJsonObject::DropAllViews()
{
    // Detach the maps first: a view's destructor must not find itself in them.
    std::map<uint32_t, CJsonObject*> mapElements;
    std::map<std::string, CJsonObject*> mapMembers;
    mapElements.swap(m_mapElementViews);
    mapMembers.swap(m_mapMemberViews);
    for (auto& entry : mapElements)
        delete entry.second;
    for (auto& entry : mapMembers)
        delete entry.second;
}

// Key-form adds check the root and the name before the value is built, so a
// failed copy leaves the document (and a missing root) as it was.
bool CJsonObject::AddMember(const std::string& strKey, ekjson::Item* pValue)
{
    // The code that built the value has already set the error text, so a null value just ends the
    // call.
    if (!pValue) {
        return false;
    }
    // From here on this method is responsible for pValue: it is either linked into the tree or
    // released.
    if (!ObjectRootForWrite(true)) {
        ekjson::Release(pValue);
        return false;
    }
    ekjson::AppendMember(*Root(), strKey, pValue);
    // An earlier operator[] call for this key may have cached an empty object. Without this drop
    // it would keep hiding the member just added.
    DropMemberView(strKey);
    // An add during a GetKey walk makes the next call start again at the first member.
    m_iCursor = kCursorRoot;
    return true;
}

// Root() is dereferenced without a test, so callers must have passed ObjectRootForWrite(false). If
// the key is not found, the value is released and no error text is set. The cursor is kept, as the
// member count does not change.
bool CJsonObject::ReplaceMember(const std::string& strKey, ekjson::Item* pValue)
{
    if (!pValue)
        return false;
    if (!ekjson::ReplaceMember(*Root(), strKey, pValue)) {
        ekjson::Release(pValue);
        return false;
    }
    DropMemberView(strKey);
    return true;
}

// Takes over pValue: it ends up in the array or is released. An empty object gets an array root
// first, but only if there is a value to store.
bool CJsonObject::AddElement(ekjson::Item* pValue, bool bAsFirst)
{
    if (!pValue)
        return false;
    if (!ArrayRootForWrite(true)) {
        ekjson::Release(pValue);
        return false;
    }
    ekjson::Item* pRoot = Root();
    std::size_t uiOldSize = ekjson::ArraySize(*pRoot);
    if (bAsFirst) {
        ekjson::ArrayInsertHead(*pRoot, pValue);
        // Inserting at the head moves each element up by one: the view cached for index 0 would
        // now belong to index 1. No cached view can be kept.
        DropElementViewsFrom(0);
    } else {
        ekjson::ArrayAppend(*pRoot, pValue);
        // Existing elements keep their indexes, so just the empty objects cached past the old end
        // are stale. With three elements, index 3 may have been asked for earlier and now exists.
        DropElementViewsFrom(static_cast<uint32_t>(uiOldSize));
    }
    return ekjson::ArraySize(*pRoot) > uiOldSize;
}

// Needs an array root checked by the caller, as Root() is dereferenced directly. An index that
// ArrayReplace refuses costs the value, which is released here.
bool CJsonObject::ReplaceElement(uint32_t uiWhich, ekjson::Item* pValue)
{
    if (!pValue)
        return false;
    if (!ekjson::ArrayReplace(*Root(), uiWhich, pValue)) {
        ekjson::Release(pValue);
        return false;
    }
    // Only this slot has a new item; the neighbours keep both index and item, so their views stay.
    auto it = m_mapElementViews.find(uiWhich);
    if (it != m_mapElementViews.end()) {
        CJsonObject* pView = it->second;
        m_mapElementViews.erase(it);
        delete pView;
    }
    return true;
}

// Shared by the two bool templates in the header. The kind is checked before the value is built,
// while a missing root is left for AddElement to create.
bool CJsonObject::AddBoolElement(bool bValue, bool bAsFirst)
{
    ekjson::Item* pRoot = Root();
    if (pRoot && pRoot->kind != ekjson::kArray) {
        m_strErrorText = kErrNotArray;
        return false;
    }
    return AddElement(ekjson::NewBool(bValue), bAsFirst);
}

// ========================================================== object readers

bool CJsonObject::KeyExist(const std::string& strKey) const
{
    return ItemAt(strKey) != nullptr;
}

// Returns the ekjson kind as a number, or 0 when no item is found.
int CJsonObject::GetValueType(const std::string& strKey) const
{
    ekjson::Item* pItem = ItemAt(strKey);
    return pItem ? static_cast<int>(pItem->kind) : 0;
}

// A missing member is not null: the result is false for it, so use KeyExist to tell absence from
// another kind of value.
bool CJsonObject::IsNull(const std::string& strKey) const
{
    ekjson::Item* pItem = ItemAt(strKey);
    return pItem && pItem->kind == ekjson::kNull;
}

// The result is an independent copy; changing it does not affect this document. Use operator[] to
// work on the member in place.
bool CJsonObject::Get(const std::string& strKey, CJsonObject& oJsonObject) const
{
    return ReadDocument(ItemAt(strKey), oJsonObject);
}

bool CJsonObject::Get(const std::string& strKey, std::string& strValue) const
{
    return ReadString(ItemAt(strKey), strValue);
}

bool CJsonObject::Get(const std::string& strKey, int32_t& iValue) const
{
    return ReadInt32(ItemAt(strKey), iValue);
}

bool CJsonObject::Get(const std::string& strKey, uint32_t& uiValue) const
{
    return ReadUint32(ItemAt(strKey), uiValue);
}

bool CJsonObject::Get(const std::string& strKey, int64_t& llValue) const
{
    return ReadInt64(ItemAt(strKey), llValue);
}

bool CJsonObject::Get(const std::string& strKey, uint64_t& ullValue) const
{
    return ReadUint64(ItemAt(strKey), ullValue);
}

bool CJsonObject::Get(const std::string& strKey, bool& bValue) const
{
    return ReadBool(ItemAt(strKey), bValue);
}

bool CJsonObject::Get(const std::string& strKey, float& fValue) const
{
    return ReadFloat(ItemAt(strKey), fValue);
}

bool CJsonObject::Get(const std::string& strKey, double& dValue) const
{
    return ReadDouble(ItemAt(strKey), dValue);
}

bool CJsonObject::Get(const std::string& strKey, long long& llValue) const
{
    // An int64_t reference cannot bind to a long long when the two are distinct types, so the
    // value passes through a local. The caller's variable is written only on success.
    int64_t llRead = 0;
    if (!ReadInt64(ItemAt(strKey), llRead))
        return false;
    llValue = llRead;
    return true;
}

bool CJsonObject::Get(const std::string& strKey, unsigned long long& ullValue) const
{
    // Same detour as for long long, with the unsigned reader, so values above the signed range are
    // not forced through a signed type.
    uint64_t ullRead = 0;
    if (!ReadUint64(ItemAt(strKey), ullRead))
        return false;
    ullValue = ullRead;
    return true;
}

std::string CJsonObject::operator()(const std::string& strKey) const
{
    return ItemText(ItemAt(strKey));
}

// Returns the same object for repeated calls with one key until a writer drops it. The reference
// belongs to this object and must not be deleted by the caller.
CJsonObject& CJsonObject::operator[](const std::string& strKey)
{
    auto it = m_mapMemberViews.find(strKey);
    if (it != m_mapMemberViews.end())
        return *it->second;
    ekjson::Item* pMember = ItemAt(strKey);
    // A missing member gives an unattached empty object instead of an error. It is cached as well,
    // which is why AddMember has to drop the entry for its key.
    CJsonObject* pView = pMember ? new CJsonObject(pMember, BorrowTag()) : new CJsonObject();
    m_mapMemberViews.emplace(strKey, pView);
    return *pView;
}

// Reports one member name per call and returns false once at the end, after which the walk can
// start over. For members a and b the cursor goes from root to 1 with a, then to none with b; the
// third call returns false and sets it back to root.
bool CJsonObject::GetKey(std::string& strKey)
{
    ekjson::Item* pRoot = Root();
    if (pRoot && pRoot->kind == ekjson::kArray)
        return false;
    if (!pRoot) {
        m_iCursor = kCursorNone;
        return false;
    }
    // The previous call reported the last member. This call signals the end and rearms the cursor.
    if (m_iCursor == kCursorNone) {
        m_iCursor = kCursorRoot;
        return false;
    }
    if (pRoot->kind != ekjson::kObject)
        return false;
    std::size_t uiCount = pRoot->children.size();
    std::size_t uiAt = 0;
    if (m_iCursor == kCursorRoot) {
        if (uiCount == 0)
            return false;
    } else {
        uiAt = static_cast<std::size_t>(m_iCursor);
        if (uiAt >= uiCount) {
            // Members were removed through another view of this item: the
            // walk is over and the next one starts from the top.
            m_iCursor = kCursorRoot;
            return false;
        }
    }
    strKey = pRoot->children[uiAt]->name;
    // Stores the next index, or none after the last member: with two members, index 0 leads to 1
    // and index 1 leads to none.
    m_iCursor = uiAt + 1 < uiCount ? static_cast<int64_t>(uiAt + 1) : kCursorNone;
    return true;
}

// Lets a caller leave a GetKey walk early and begin the next one at the first member.
void CJsonObject::ResetTraversing()
{
    m_iCursor = Root() ? kCursorRoot : kCursorNone;
}

// ========================================================== object writers

bool CJsonObject::Add(const std::string& strKey, const CJsonObject& oJsonObject)
{
    ekjson::Item* pRoot = Root();
    // A missing root is fine at this point, since AddMember creates it. The kind check comes
    // before the key lookup, so a non-object root is reported as such and not as a duplicate key.
    if (pRoot && !ObjectRootForWrite(false))
        return false;
    if (pRoot && ekjson::FindMember(*pRoot, strKey) != ekjson::npos) {
        m_strErrorText = kErrKeyExists;
        return false;
    }
    return AddMember(strKey, CopyOf(oJsonObject));
}

bool CJsonObject::AddWithMove(const std::string& strKey, CJsonObject& oJsonObject)
{
    ekjson::Item* pRoot = Root();
    if (pRoot && !ObjectRootForWrite(false))
        return false;
    if (pRoot && ekjson::FindMember(*pRoot, strKey) != ekjson::npos) {
        m_strErrorText = kErrKeyExists;
        return false;
    }
    // The document is taken after the root and key checks, so a duplicate key leaves the argument
    // intact.
    return AddMember(strKey, TakeFrom(oJsonObject));
}

bool CJsonObject::AddEmptySubObject(const std::string& strKey)
{
    ekjson::Item* pRoot = Root();
    if (pRoot && !ObjectRootForWrite(false))
        return false;
    if (pRoot && ekjson::FindMember(*pRoot, strKey) != ekjson::npos) {
        m_strErrorText = kErrKeyExists;
        return false;
    }
    // The new container is empty. To fill it in place, call operator[] with the same key
    // afterwards, which gives a view on it.
    ekjson::Item* pValue = ekjson::NewItem(ekjson::kObject);
    if (!pValue) {
        m_strErrorText = kErrSubObject;
        return false;
    }
    return AddMember(strKey, pValue);
}

bool CJsonObject::AddEmptySubArray(const std::string& strKey)
{
    ekjson::Item* pRoot = Root();
    if (pRoot && !ObjectRootForWrite(false))
        return false;
    if (pRoot && ekjson::FindMember(*pRoot, strKey) != ekjson::npos) {
        m_strErrorText = kErrKeyExists;
        return false;
    }
    ekjson::Item* pValue = ekjson::NewItem(ekjson::kArray);
    if (!pValue) {
        m_strErrorText = kErrSubArray;
        return false;
    }
    return AddMember(strKey, pValue);
}

namespace {

// The value of a scalar writer, made only after the checks pass.
template <typename Make>
ekjson::Item* MakeValue(Make make, std::string& strErrorText)
{
    // A null result is passed on after the error text is set; the add and replace helpers return
    // false for it without changing the tree. The text comes in by reference because this is not a
    // member function.
    ekjson::Item* pValue = make();
    if (!pValue)
        strErrorText = kErrNoData;
    return pValue;
}

}  // namespace

// Generates one keyed Add overload per value type. MAKER is an expression that refers to the
// parameter by the name value, and it is evaluated only after the kind and duplicate checks have
// passed.
#define EK_JSON_ADD_SCALAR(TYPE, MAKER)                                                  \
    bool CJsonObject::Add(const std::string& strKey, TYPE value)                         \
    {                                                                                    \
        ekjson::Item* pRoot = Root();                                                    \
        if (pRoot && !ObjectRootForWrite(false))                                         \
            return false;                                                                \
        if (pRoot && ekjson::FindMember(*pRoot, strKey) != ekjson::npos) {               \
            m_strErrorText = kErrKeyExists;                                              \
            return false;                                                                \
        }                                                                                \
        return AddMember(strKey, MakeValue([&] { return MAKER; }, m_strErrorText));      \
    }

// The const char* form is needed because a string literal would otherwise prefer the built-in
// conversion to bool over std::string. A null pointer is stored as an empty string. Floats are
// widened, so 0.1f is held as about 0.10000000149.
EK_JSON_ADD_SCALAR(const std::string&, ekjson::NewString(value))
EK_JSON_ADD_SCALAR(const char*, ekjson::NewString(value ? std::string(value) : std::string()))
EK_JSON_ADD_SCALAR(int32_t, ekjson::NewSignedInt(value))
EK_JSON_ADD_SCALAR(uint32_t, ekjson::NewUnsignedInt(value))
EK_JSON_ADD_SCALAR(int64_t, ekjson::NewSignedInt(value))
EK_JSON_ADD_SCALAR(uint64_t, ekjson::NewUnsignedInt(value))
EK_JSON_ADD_SCALAR(bool, ekjson::NewBool(value))
EK_JSON_ADD_SCALAR(float, ekjson::NewReal(static_cast<double>(value)))
EK_JSON_ADD_SCALAR(double, ekjson::NewReal(value))

#undef EK_JSON_ADD_SCALAR

bool CJsonObject::AddNull(const std::string& strKey)
{
    ekjson::Item* pRoot = Root();
    if (pRoot && !ObjectRootForWrite(false))
        return false;
    if (pRoot && ekjson::FindMember(*pRoot, strKey) != ekjson::npos) {
        m_strErrorText = kErrKeyExists;
        return false;
    }
    return AddMember(strKey, MakeValue([] { return ekjson::NewItem(ekjson::kNull); }, m_strErrorText));
}

// True means that the root is an object, not that a member was removed, because the result of
// RemoveMember is not looked at.
bool CJsonObject::Delete(const std::string& strKey)
{
    if (!ObjectRootForWrite(false))
        return false;
    ekjson::RemoveMember(*Root(), strKey);
    DropMemberView(strKey);
    // Removal shifts the indexes of later members, so a stored cursor could skip one. The walk
    // restarts instead.
    m_iCursor = kCursorRoot;
    return true;
}

// Replace checks the root, then the member, and builds the value last: a
// missing member is a quiet false, whatever the value.
bool CJsonObject::Replace(const std::string& strKey, const CJsonObject& oJsonObject)
{
    if (!ObjectRootForWrite(false))
        return false;
    if (ekjson::FindMember(*Root(), strKey) == ekjson::npos)
        return false;
    // The copy is finished before the old member is replaced and its view deleted, so the argument
    // may be the view of that very member.
    return ReplaceMember(strKey, CopyOf(oJsonObject));
}

bool CJsonObject::ReplaceWithMove(const std::string& strKey, CJsonObject& oJsonObject)
{
    if (!ObjectRootForWrite(false))
        return false;
    // The argument gives up its document before the member is looked for; a
    // document taken for a missing member is released.
    return ReplaceMember(strKey, TakeFrom(oJsonObject));
}

// Generates the keyed Replace overloads. Unlike Add, they need an existing root and an existing
// key, and a missing key returns false without touching the error text.
#define EK_JSON_REPLACE_SCALAR(TYPE, MAKER)                                              \
    bool CJsonObject::Replace(const std::string& strKey, TYPE value)                     \
    {                                                                                    \
        if (!ObjectRootForWrite(false))                                                  \
            return false;                                                                \
        if (ekjson::FindMember(*Root(), strKey) == ekjson::npos)                         \
            return false;                                                                \
        return ReplaceMember(strKey, MakeValue([&] { return MAKER; }, m_strErrorText));  \
    }

EK_JSON_REPLACE_SCALAR(const std::string&, ekjson::NewString(value))
EK_JSON_REPLACE_SCALAR(const char*, ekjson::NewString(value ? std::string(value) : std::string()))
EK_JSON_REPLACE_SCALAR(int32_t, ekjson::NewSignedInt(value))
EK_JSON_REPLACE_SCALAR(uint32_t, ekjson::NewUnsignedInt(value))
EK_JSON_REPLACE_SCALAR(int64_t, ekjson::NewSignedInt(value))
EK_JSON_REPLACE_SCALAR(uint64_t, ekjson::NewUnsignedInt(value))
EK_JSON_REPLACE_SCALAR(bool, ekjson::NewBool(value))
EK_JSON_REPLACE_SCALAR(float, ekjson::NewReal(static_cast<double>(value)))
EK_JSON_REPLACE_SCALAR(double, ekjson::NewReal(value))

#undef EK_JSON_REPLACE_SCALAR

bool CJsonObject::ReplaceWithNull(const std::string& strKey)
{
    if (!ObjectRootForWrite(false))
        return false;
    if (ekjson::FindMember(*Root(), strKey) == ekjson::npos)
        return false;
    return ReplaceMember(strKey, MakeValue([] { return ekjson::NewItem(ekjson::kNull); }, m_strErrorText));
}

// KeyExist is also false for an empty object, so that case goes to Add, which creates the root.
bool CJsonObject::ReplaceAdd(const std::string& strKey, const std::string& strValue)
{
    if (KeyExist(strKey))
        return Replace(strKey, strValue);
    return Add(strKey, strValue);
}

bool CJsonObject::ReplaceAdd(const std::string& strKey, const CJsonObject& oJsonObject)
{
    if (KeyExist(strKey))
        return Replace(strKey, oJsonObject);
    return Add(strKey, oJsonObject);
}

// =========================================================== array readers

int CJsonObject::GetArraySize() const
{
    // An empty object and a root that is not an array both count as size 0, so a result of 0 does
    // not prove that there is an array.
    ekjson::Item* pRoot = Root();
    if (!pRoot || pRoot->kind != ekjson::kArray)
        return 0;
    std::size_t uiSize = ekjson::ArraySize(*pRoot);
    // Limits the result to what int can hold instead of letting the cast wrap to a negative size.
    return uiSize > static_cast<std::size_t>(std::numeric_limits<int>::max())
               ? std::numeric_limits<int>::max()
               : static_cast<int>(uiSize);
}

int CJsonObject::GetValueType(int iWhich) const
{
    ekjson::Item* pItem = ItemAt(iWhich);
    return pItem ? static_cast<int>(pItem->kind) : 0;
}

// An index outside the array, like a root that is not an array, gives false and not true.
bool CJsonObject::IsNull(int iWhich) const
{
    ekjson::Item* pItem = ItemAt(iWhich);
    return pItem && pItem->kind == ekjson::kNull;
}

// Copies the element through its text, so the target stays usable after this array changes.
bool CJsonObject::Get(int iWhich, CJsonObject& oJsonObject) const
{
    return ReadDocument(ItemAt(iWhich), oJsonObject);
}

bool CJsonObject::Get(int iWhich, std::string& strValue) const
{
    return ReadString(ItemAt(iWhich), strValue);
}

bool CJsonObject::Get(int iWhich, int32_t& iValue) const
{
    return ReadInt32(ItemAt(iWhich), iValue);
}

bool CJsonObject::Get(int iWhich, uint32_t& uiValue) const
{
    return ReadUint32(ItemAt(iWhich), uiValue);
}

bool CJsonObject::Get(int iWhich, int64_t& llValue) const
{
    return ReadInt64(ItemAt(iWhich), llValue);
}

bool CJsonObject::Get(int iWhich, uint64_t& ullValue) const
{
    return ReadUint64(ItemAt(iWhich), ullValue);
}

bool CJsonObject::Get(int iWhich, bool& bValue) const
{
    return ReadBool(ItemAt(iWhich), bValue);
}

bool CJsonObject::Get(int iWhich, float& fValue) const
{
    return ReadFloat(ItemAt(iWhich), fValue);
}

bool CJsonObject::Get(int iWhich, double& dValue) const
{
    return ReadDouble(ItemAt(iWhich), dValue);
}

bool CJsonObject::Get(int iWhich, long long& llValue) const
{
    // Goes through a local for the same reason as the keyed form, and leaves the caller's variable
    // alone on failure.
    int64_t llRead = 0;
    if (!ReadInt64(ItemAt(iWhich), llRead))
        return false;
    llValue = llRead;
    return true;
}

bool CJsonObject::Get(int iWhich, unsigned long long& ullValue) const
{
    uint64_t ullRead = 0;
    if (!ReadUint64(ItemAt(iWhich), ullRead))
        return false;
    ullValue = ullRead;
    return true;
}

std::string CJsonObject::operator()(int iWhich) const
{
    return ItemText(ItemAt(iWhich));
}

// The indexed counterpart of the keyed operator[], with the same caching. An index past the end
// gives an unattached empty object; writing to it does not extend the array.
CJsonObject& CJsonObject::operator[](uint32_t uiWhich)
{
    auto it = m_mapElementViews.find(uiWhich);
    if (it != m_mapElementViews.end())
        return *it->second;
    ekjson::Item* pRoot = Root();
    // Calls ArrayAt directly rather than ItemAt, whose int parameter could not represent the upper
    // half of the uint32_t range.
    ekjson::Item* pElement = (pRoot && pRoot->kind == ekjson::kArray) ? ekjson::ArrayAt(*pRoot, uiWhich) : nullptr;
    CJsonObject* pView = pElement ? new CJsonObject(pElement, BorrowTag()) : new CJsonObject();
    m_mapElementViews.emplace(uiWhich, pView);
    return *pView;
}

// =========================================================== array writers

bool CJsonObject::Add(const CJsonObject& oJsonObject)
{
    ekjson::Item* pRoot = Root();
    // Rejects a non-array root before the value is copied. With no root the call goes on, and
    // AddElement creates the array.
    if (pRoot && !ArrayRootForWrite(false))
        return false;
    return AddElement(CopyOf(oJsonObject), false);
}

bool CJsonObject::AddWithMove(CJsonObject& oJsonObject)
{
    ekjson::Item* pRoot = Root();
    if (pRoot && !ArrayRootForWrite(false))
        return false;
    // The kind check has already passed, so calling this on an object root does not cost the
    // argument its document.
    return AddElement(TakeFrom(oJsonObject), false);
}

bool CJsonObject::AddAsFirst(const CJsonObject& oJsonObject)
{
    ekjson::Item* pRoot = Root();
    if (pRoot && !ArrayRootForWrite(false))
        return false;
    // Putting an element first drops all cached element views, so references from operator[] must
    // be fetched again.
    return AddElement(CopyOf(oJsonObject), true);
}

bool CJsonObject::AddAsFirstWithMove(CJsonObject& oJsonObject)
{
    ekjson::Item* pRoot = Root();
    if (pRoot && !ArrayRootForWrite(false))
        return false;
    return AddElement(TakeFrom(oJsonObject), true);
}

// Generates the array adders. FIRST selects the head or the tail, and there is no duplicate check
// because array elements may repeat.
#define EK_JSON_ADD_ELEMENT(NAME, FIRST, TYPE, MAKER)                                   \
    bool CJsonObject::NAME(TYPE value)                                                  \
    {                                                                                   \
        ekjson::Item* pRoot = Root();                                                   \
        if (pRoot && !ArrayRootForWrite(false))                                         \
            return false;                                                               \
        return AddElement(MakeValue([&] { return MAKER; }, m_strErrorText), FIRST);     \
    }

// There is no bool line here: that type goes through AddBoolElement, chosen by the two-argument
// templates. A lone bool argument would be promoted to int and stored as a number.
EK_JSON_ADD_ELEMENT(Add, false, const std::string&, ekjson::NewString(value))
EK_JSON_ADD_ELEMENT(Add, false, const char*, ekjson::NewString(value ? std::string(value) : std::string()))
EK_JSON_ADD_ELEMENT(Add, false, int32_t, ekjson::NewSignedInt(value))
EK_JSON_ADD_ELEMENT(Add, false, uint32_t, ekjson::NewUnsignedInt(value))
EK_JSON_ADD_ELEMENT(Add, false, int64_t, ekjson::NewSignedInt(value))
EK_JSON_ADD_ELEMENT(Add, false, uint64_t, ekjson::NewUnsignedInt(value))
EK_JSON_ADD_ELEMENT(Add, false, float, ekjson::NewReal(static_cast<double>(value)))
EK_JSON_ADD_ELEMENT(Add, false, double, ekjson::NewReal(value))
EK_JSON_ADD_ELEMENT(AddAsFirst, true, const std::string&, ekjson::NewString(value))
EK_JSON_ADD_ELEMENT(AddAsFirst, true, const char*, ekjson::NewString(value ? std::string(value) : std::string()))
EK_JSON_ADD_ELEMENT(AddAsFirst, true, int32_t, ekjson::NewSignedInt(value))
EK_JSON_ADD_ELEMENT(AddAsFirst, true, uint32_t, ekjson::NewUnsignedInt(value))
EK_JSON_ADD_ELEMENT(AddAsFirst, true, int64_t, ekjson::NewSignedInt(value))
EK_JSON_ADD_ELEMENT(AddAsFirst, true, uint64_t, ekjson::NewUnsignedInt(value))
EK_JSON_ADD_ELEMENT(AddAsFirst, true, float, ekjson::NewReal(static_cast<double>(value)))
EK_JSON_ADD_ELEMENT(AddAsFirst, true, double, ekjson::NewReal(value))

#undef EK_JSON_ADD_ELEMENT

bool CJsonObject::AddNull()
{
    ekjson::Item* pRoot = Root();
    if (pRoot && !ArrayRootForWrite(false))
        return false;
    return AddElement(MakeValue([] { return ekjson::NewItem(ekjson::kNull); }, m_strErrorText), false);
}

bool CJsonObject::AddNullAsFirst()
{
    ekjson::Item* pRoot = Root();
    if (pRoot && !ArrayRootForWrite(false))
        return false;
    return AddElement(MakeValue([] { return ekjson::NewItem(ekjson::kNull); }, m_strErrorText), true);
}

// Returns true once the root is known to be an array, whether or not uiWhich named an element.
bool CJsonObject::Delete(uint32_t uiWhich)
{
    if (!ArrayRootForWrite(false))
        return false;
    ekjson::ArrayRemove(*Root(), uiWhich);
    // Later elements move down by one: after deleting index 1 of four, the former 2 and 3 become 1
    // and 2. Their views go together with the deleted one's.
    DropElementViewsFrom(uiWhich);
    return true;
}

bool CJsonObject::Replace(uint32_t uiWhich, const CJsonObject& oJsonObject)
{
    if (!ArrayRootForWrite(false))
        return false;
    // Checked before the copy is made, so an index past the end costs no work. It returns false
    // without setting the error text.
    if (uiWhich >= ekjson::ArraySize(*Root()))
        return false;
    return ReplaceElement(uiWhich, CopyOf(oJsonObject));
}

bool CJsonObject::ReplaceWithMove(uint32_t uiWhich, CJsonObject& oJsonObject)
{
    if (!ArrayRootForWrite(false))
        return false;
    // The index is not checked before the move. If it lies past the end, ReplaceElement releases
    // the document and the argument is empty all the same.
    return ReplaceElement(uiWhich, TakeFrom(oJsonObject));
}

// Generates the indexed Replace overloads, which neither create a root nor extend the array: the
// index must be below the current size.
#define EK_JSON_REPLACE_ELEMENT(TYPE, MAKER)                                             \
    bool CJsonObject::Replace(uint32_t uiWhich, TYPE value)                              \
    {                                                                                    \
        if (!ArrayRootForWrite(false))                                                   \
            return false;                                                                \
        if (uiWhich >= ekjson::ArraySize(*Root()))                                       \
            return false;                                                                \
        return ReplaceElement(uiWhich, MakeValue([&] { return MAKER; }, m_strErrorText)); \
    }

// bool can have a plain overload here because the index argument comes first. As with Add, signed
// and unsigned values use different makers, which keeps their sign mark right.
EK_JSON_REPLACE_ELEMENT(const std::string&, ekjson::NewString(value))
EK_JSON_REPLACE_ELEMENT(const char*, ekjson::NewString(value ? std::string(value) : std::string()))
EK_JSON_REPLACE_ELEMENT(int32_t, ekjson::NewSignedInt(value))
EK_JSON_REPLACE_ELEMENT(uint32_t, ekjson::NewUnsignedInt(value))
EK_JSON_REPLACE_ELEMENT(int64_t, ekjson::NewSignedInt(value))
EK_JSON_REPLACE_ELEMENT(uint64_t, ekjson::NewUnsignedInt(value))
EK_JSON_REPLACE_ELEMENT(bool, ekjson::NewBool(value))
EK_JSON_REPLACE_ELEMENT(float, ekjson::NewReal(static_cast<double>(value)))
EK_JSON_REPLACE_ELEMENT(double, ekjson::NewReal(value))

#undef EK_JSON_REPLACE_ELEMENT

bool CJsonObject::ReplaceWithNull(uint32_t uiWhich)
{
    // The element stays in the array as a JSON null, so the size and the other indexes do not
    // change, unlike with Delete.
    if (!ArrayRootForWrite(false))
        return false;
    if (uiWhich >= ekjson::ArraySize(*Root()))
        return false;
    return ReplaceElement(uiWhich, MakeValue([] { return ekjson::NewItem(ekjson::kNull); }, m_strErrorText));
}

}  // namespace neb
