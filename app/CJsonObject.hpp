// neb::CJsonObject: the program's JSON document.
//
// An object is empty, owns a document, or is a view that borrows one item of
// a document owned elsewhere. Views come only from operator[]; the object
// that made a view owns it and deletes it when a writer, Parse, assignment,
// Clear or destruction drops it, so a reference from operator[] stays valid
// until then. Every copy goes through text (print compact, parse), which
// makes it independent of its source.
//
// Numbers keep a 64-bit integer with a sign mark beside the double: signed
// writers mark the value signed, unsigned ones unsigned, and the text form
// follows the mark, so 18446744073709551615 and -1 both survive.
//
// The error text records the last failure and is never cleared. Nothing
// throws. One thread at a time per document and its views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>

namespace ekjson {
struct Item;
}

namespace neb {

class CJsonObject {
public:
    CJsonObject();
    explicit CJsonObject(const std::string& strJson);
    CJsonObject(const CJsonObject& oJsonObject);
    explicit CJsonObject(const CJsonObject* pJsonObject);
    virtual ~CJsonObject();

    CJsonObject& operator=(const CJsonObject& oJsonObject);
    bool operator==(const CJsonObject& oJsonObject) const;

    bool Parse(const std::string& strJson);
    void Clear();
    bool IsEmpty() const;
    bool IsArray() const;
    std::string ToString() const;
    std::string ToFormattedString() const;
    const std::string& GetErrorText() const;
    // The root item, for readers that walk a document where it lies: unlike
    // operator[] and copies this changes nothing, so several threads may read
    // one document at once. Valid until the next writer; nullptr when empty.
    const ekjson::Item* RootItem() const { return Root(); }

    // ------------------------------------------------ object root: readers
    bool KeyExist(const std::string& strKey) const;
    int GetValueType(const std::string& strKey) const;
    bool IsNull(const std::string& strKey) const;
    bool Get(const std::string& strKey, CJsonObject& oJsonObject) const;
    bool Get(const std::string& strKey, std::string& strValue) const;
    bool Get(const std::string& strKey, int32_t& iValue) const;
    bool Get(const std::string& strKey, uint32_t& uiValue) const;
    bool Get(const std::string& strKey, int64_t& llValue) const;
    bool Get(const std::string& strKey, uint64_t& ullValue) const;
    bool Get(const std::string& strKey, bool& bValue) const;
    bool Get(const std::string& strKey, float& fValue) const;
    bool Get(const std::string& strKey, double& dValue) const;
    std::string operator()(const std::string& strKey) const;
    CJsonObject& operator[](const std::string& strKey);
    bool GetKey(std::string& strKey);
    void ResetTraversing();

    // ------------------------------------------------ object root: writers
    bool Add(const std::string& strKey, const CJsonObject& oJsonObject);
    bool AddWithMove(const std::string& strKey, CJsonObject& oJsonObject);
    bool AddEmptySubObject(const std::string& strKey);
    bool AddEmptySubArray(const std::string& strKey);
    bool Add(const std::string& strKey, const std::string& strValue);
    bool Add(const std::string& strKey, const char* szValue);
    bool Add(const std::string& strKey, int32_t iValue);
    bool Add(const std::string& strKey, uint32_t uiValue);
    bool Add(const std::string& strKey, int64_t llValue);
    bool Add(const std::string& strKey, uint64_t ullValue);
    bool Add(const std::string& strKey, bool bValue);
    bool Add(const std::string& strKey, float fValue);
    bool Add(const std::string& strKey, double dValue);
    bool AddNull(const std::string& strKey);
    bool Delete(const std::string& strKey);
    bool Replace(const std::string& strKey, const CJsonObject& oJsonObject);
    bool ReplaceWithMove(const std::string& strKey, CJsonObject& oJsonObject);
    bool Replace(const std::string& strKey, const std::string& strValue);
    bool Replace(const std::string& strKey, const char* szValue);
    bool Replace(const std::string& strKey, int32_t iValue);
    bool Replace(const std::string& strKey, uint32_t uiValue);
    bool Replace(const std::string& strKey, int64_t llValue);
    bool Replace(const std::string& strKey, uint64_t ullValue);
    bool Replace(const std::string& strKey, bool bValue);
    bool Replace(const std::string& strKey, float fValue);
    bool Replace(const std::string& strKey, double dValue);
    bool ReplaceWithNull(const std::string& strKey);
    bool ReplaceAdd(const std::string& strKey, const std::string& strValue);
    bool ReplaceAdd(const std::string& strKey, const CJsonObject& oJsonObject);

    // ------------------------------------------------ array root: readers
    int GetArraySize() const;
    int GetValueType(int iWhich) const;
    bool IsNull(int iWhich) const;
    bool Get(int iWhich, CJsonObject& oJsonObject) const;
    bool Get(int iWhich, std::string& strValue) const;
    bool Get(int iWhich, int32_t& iValue) const;
    bool Get(int iWhich, uint32_t& uiValue) const;
    bool Get(int iWhich, int64_t& llValue) const;
    bool Get(int iWhich, uint64_t& ullValue) const;
    bool Get(int iWhich, bool& bValue) const;
    bool Get(int iWhich, float& fValue) const;
    bool Get(int iWhich, double& dValue) const;
    std::string operator()(int iWhich) const;
    CJsonObject& operator[](uint32_t uiWhich);

    // ------------------------------------------------ array root: writers
    bool Add(const CJsonObject& oJsonObject);
    bool AddWithMove(CJsonObject& oJsonObject);
    bool AddAsFirst(const CJsonObject& oJsonObject);
    bool AddAsFirstWithMove(CJsonObject& oJsonObject);
    bool Add(const std::string& strValue);
    bool Add(const char* szValue);
    bool Add(int32_t iValue);
    bool Add(uint32_t uiValue);
    bool Add(int64_t llValue);
    bool Add(uint64_t ullValue);
    // The bool goes second; the first argument only selects this form, so
    // that a lone int or a key with a value never lands here.
    template <typename B, typename = std::enable_if_t<std::is_same<B, bool>::value>>
    bool Add(B bAnyValue, bool bValue)
    {
        return AddBoolElement(bValue, false);
    }
    bool Add(float fValue);
    bool Add(double dValue);
    bool AddNull();
    bool AddAsFirst(const std::string& strValue);
    bool AddAsFirst(const char* szValue);
    bool AddAsFirst(int32_t iValue);
    bool AddAsFirst(uint32_t uiValue);
    bool AddAsFirst(int64_t llValue);
    bool AddAsFirst(uint64_t ullValue);
    template <typename B, typename = std::enable_if_t<std::is_same<B, bool>::value>>
    bool AddAsFirst(B bAnyValue, bool bValue)
    {
        return AddBoolElement(bValue, true);
    }
    bool AddAsFirst(float fValue);
    bool AddAsFirst(double dValue);
    bool AddNullAsFirst();
    bool Delete(uint32_t uiWhich);
    bool Replace(uint32_t uiWhich, const CJsonObject& oJsonObject);
    bool ReplaceWithMove(uint32_t uiWhich, CJsonObject& oJsonObject);
    bool Replace(uint32_t uiWhich, const std::string& strValue);
    bool Replace(uint32_t uiWhich, const char* szValue);
    bool Replace(uint32_t uiWhich, int32_t iValue);
    bool Replace(uint32_t uiWhich, uint32_t uiValue);
    bool Replace(uint32_t uiWhich, int64_t llValue);
    bool Replace(uint32_t uiWhich, uint64_t ullValue);
    bool Replace(uint32_t uiWhich, bool bValue);
    bool Replace(uint32_t uiWhich, float fValue);
    bool Replace(uint32_t uiWhich, double dValue);
    bool ReplaceWithNull(uint32_t uiWhich);

    // long long and unsigned long long are distinct from int64_t/uint64_t on
    // this platform; they carry the same numbers.
    bool Get(const std::string& strKey, long long& llValue) const;
    bool Get(const std::string& strKey, unsigned long long& ullValue) const;
    bool Get(int iWhich, long long& llValue) const;
    bool Get(int iWhich, unsigned long long& ullValue) const;
    bool Add(const std::string& strKey, long long llValue) { return Add(strKey, static_cast<int64_t>(llValue)); }
    bool Add(const std::string& strKey, unsigned long long ullValue) { return Add(strKey, static_cast<uint64_t>(ullValue)); }
    bool Replace(const std::string& strKey, long long llValue) { return Replace(strKey, static_cast<int64_t>(llValue)); }
    bool Replace(const std::string& strKey, unsigned long long ullValue) { return Replace(strKey, static_cast<uint64_t>(ullValue)); }
    bool Add(long long llValue) { return Add(static_cast<int64_t>(llValue)); }
    bool Add(unsigned long long ullValue) { return Add(static_cast<uint64_t>(ullValue)); }
    bool AddAsFirst(long long llValue) { return AddAsFirst(static_cast<int64_t>(llValue)); }
    bool AddAsFirst(unsigned long long ullValue) { return AddAsFirst(static_cast<uint64_t>(ullValue)); }
    bool Replace(uint32_t uiWhich, long long llValue) { return Replace(uiWhich, static_cast<int64_t>(llValue)); }
    bool Replace(uint32_t uiWhich, unsigned long long ullValue) { return Replace(uiWhich, static_cast<uint64_t>(ullValue)); }

private:
    struct BorrowTag {};
    CJsonObject(ekjson::Item* pItem, BorrowTag);

    ekjson::Item* Root() const;
    ekjson::Item* ItemAt(const std::string& strKey) const;
    ekjson::Item* ItemAt(int iWhich) const;
    // Copies a document through its compact text; nullptr (error text set)
    // when it has no root.
    ekjson::Item* CopyOf(const CJsonObject& oJsonObject);
    // Takes the argument's owned document; nullptr (error text set) when it
    // has none.
    ekjson::Item* TakeFrom(CJsonObject& oJsonObject);
    bool ObjectRootForWrite(bool bCreate);
    bool ArrayRootForWrite(bool bCreate);
    bool AddMember(const std::string& strKey, ekjson::Item* pValue);
    bool ReplaceMember(const std::string& strKey, ekjson::Item* pValue);
    bool AddElement(ekjson::Item* pValue, bool bAsFirst);
    bool ReplaceElement(uint32_t uiWhich, ekjson::Item* pValue);
    bool AddBoolElement(bool bValue, bool bAsFirst);
    // True when pObject is this object or one of its views, at any depth.
    bool HasView(const CJsonObject* pObject) const;
    void DropMemberView(const std::string& strKey);
    void DropElementViewsFrom(uint32_t uiWhich);
    void DropAllViews();

    // The cursor is the root itself or the index of the member to report
    // next, so a member replaced in place never leaves it dangling.
    static constexpr int64_t kCursorNone = -2;
    static constexpr int64_t kCursorRoot = -1;

    ekjson::Item* m_pOwnedRoot = nullptr;
    ekjson::Item* m_pBorrowedRoot = nullptr;
    int64_t m_iCursor = kCursorNone;
    std::size_t m_uiErrorPos = 0;
    std::string m_strErrorText;
    std::map<uint32_t, CJsonObject*> m_mapElementViews;
    std::map<std::string, CJsonObject*> m_mapMemberViews;
};

}  // namespace neb
