/*
 * Turns a key and a payload into serial bytes, and nests items by appending one item's bytes to
 * another's payload. Payload and serial bytes are separate buffers: pushes change the payload, and
 * toSearial must run again before the serial bytes reflect them.
 */
#include "KeyItem.h"

#include "WaveFormat.h"

#include <QByteArray>
#include <QDebug>

using namespace wavefmt;

KeyItem::KeyItem(int key, bool embed)
{
    setKeyValue(key, embed);
}

KeyItem::~KeyItem() = default;

void KeyItem::setKeyValue(int key, bool embed)
{
    // The mask drops the flag bits of the given number; toSearial decides the head bit later.
    m_key = static_cast<std::uint16_t>((key & kKeyNumberMask) | (embed ? kEmbedBit : 0));
}

bool KeyItem::isKeySize2Byte() const
{
    // The length includes the 4-byte head, so 65531 payload bytes give 65535 and still fit, while
    // 65532 do not.
    return m_payload.size() + kShortHead <= 0xFFFF;
}

const char* KeyItem::toSearial()
{
    m_serial.clear();
    // The head bit follows the head written now: an item that once needed
    // the long head and shrank again must not keep announcing a u32 length.
    if (isKeySize2Byte()) {
        m_key = static_cast<std::uint16_t>(m_key & ~kLongHeadBit);
        putU16(m_serial, m_key);
        putU16(m_serial, static_cast<unsigned>(m_payload.size() + kShortHead));
    } else {
        m_key = static_cast<std::uint16_t>(m_key | kLongHeadBit);
        putU16(m_serial, m_key);
        putU32(m_serial, static_cast<std::uint32_t>(m_payload.size()) + kLongHead);
    }
    m_serial.append(m_payload.data(), m_payload.size());
    return m_serial.data();
}

void KeyItem::pushRaw(const char* bytes, int n)
{
    m_payload.append(bytes, n);
}

void KeyItem::clear()
{
    m_serial.clear();
    // Only the buffers are emptied; the key stays, so the item can be refilled.
    m_payload.clear();
}

void KeyItem::printToHex()
{
    toSearial();
    qDebug() << "key value:" << m_key;
    qDebug() << "key size:" << m_serial.size();
    qDebug() << "is embedKey" << isEmbedKey();
    qDebug().noquote() << QByteArray(m_serial.data(), m_serial.size()).toHex(' ');
}

void KeyItem::searialKeyToParent(KeyItem* parent, KeyItem* child)
{
    // Copies the child as it is now; later changes to it do not reach the parent.
    child->toSearial();
    parent->pushRaw(child->m_serial.data(), child->m_serial.size());
}

void KeyItem::searialKeyToStream(InputDataStream& buffer, KeyItem* item)
{
    item->toSearial();
    buffer.append(item->m_serial.data(), item->m_serial.size());
}
