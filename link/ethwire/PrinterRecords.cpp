/*
 * Builds the linked lists that carry search results out of the library, and frees them. Both
 * builders copy each record, hand ownership over through take(), and free in their destructors
 * what was not taken. Allocation does not throw, so lack of memory shows as a false result.
 */
#include "ethwire/PrinterRecords.h"

#include <cstring>
#include <new>

namespace ethwire {

EkPrinterRecord zeroRecord()
{
    EkPrinterRecord r;
    std::memset(&r, 0, sizeof r);
    return r;
}

static EkPrinterRecord* copyRecord(const EkPrinterRecord& record)
{
    auto* node = new (std::nothrow) EkPrinterRecord;
    if (node == nullptr)
        return nullptr;
    std::memcpy(node, &record, sizeof *node);
    // The byte copy brought along the source's link, which would tie this list to another one.
    node->next = nullptr;
    return node;
}

RecordListBuilder::~RecordListBuilder()
{
    releaseRecordList(m_head);
}

bool RecordListBuilder::append(const EkPrinterRecord& record)
{
    EkPrinterRecord* node = copyRecord(record);
    if (node == nullptr)
        return false;
    if (m_tail)
        m_tail->next = node;
    else
        m_head = node;
    m_tail = node;
    ++m_count;
    return true;
}

EkPrinterRecord* RecordListBuilder::take()
{
    EkPrinterRecord* head = m_head;
    // Forgetting the nodes keeps the destructor from freeing what the caller now owns, and leaves
    // the builder ready for a new list.
    m_head = m_tail = nullptr;
    m_count = 0;
    return head;
}

GroupListBuilder::~GroupListBuilder()
{
    releaseGroupList(m_head);
}

bool GroupListBuilder::add(int kind, std::uint64_t key, const EkPrinterRecord& record)
{
    // The copy comes first so that a failed allocation never leaves an empty group behind.
    EkPrinterRecord* node = copyRecord(record);
    if (node == nullptr)
        return false;
    EkPrinterGroup* group = m_head;
    while (group && !(group->kind == kind && group->key == key))
        group = group->next;
    if (group == nullptr) {
        group = new (std::nothrow) EkPrinterGroup{};
        if (group == nullptr) {
            // The copy belongs to no list yet, so nothing else would free it.
            delete node;
            return false;
        }
        group->kind = kind;
        group->key = key;
        if (m_tail)
            m_tail->next = group;
        else
            m_head = group;
        m_tail = group;
    }
    // Pointing at the link instead of the node lets the first record of a group and later ones be
    // attached the same way.
    EkPrinterRecord** end = &group->records;
    while (*end)
        end = &(*end)->next;
    *end = node;
    ++group->count;
    return true;
}

EkPrinterGroup* GroupListBuilder::take()
{
    EkPrinterGroup* head = m_head;
    m_head = m_tail = nullptr;
    return head;
}

void releaseRecordList(EkPrinterRecord* list)
{
    while (list) {
        // The link must be read before the node that holds it is deleted.
        EkPrinterRecord* next = list->next;
        delete list;
        list = next;
    }
}

void releaseGroupList(EkPrinterGroup* list)
{
    while (list) {
        EkPrinterGroup* next = list->next;
        releaseRecordList(list->records);
        delete list;
        list = next;
    }
}

} // namespace ethwire
