#pragma once
// An ordered set of (receiver, plain function) pairs, the shape shared by the
// observers of a parameter, the listeners of the manager and the handlers of
// a parameter box. Pairs are ordered by receiver address, then by the bytes
// of the function pointer, so the call order is fixed for a given set.
#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <utility>

template <typename Fn>
class EkCallbackSet {
public:
    using Entry = std::pair<void*, Fn>;

    // True when the pair was not there yet.
    bool Insert(void* receiver, Fn fn) { return m_entries.insert(Entry(receiver, fn)).second; }
    bool Remove(void* receiver, Fn fn) { return m_entries.erase(Entry(receiver, fn)) != 0; }
    bool Contains(void* receiver, Fn fn) const { return m_entries.count(Entry(receiver, fn)) != 0; }
    size_t Size() const { return m_entries.size(); }
    bool Empty() const { return m_entries.empty(); }
    void Clear() { m_entries.clear(); }

    // Calls every pair in order with (receiver, args...). The successor is
    // remembered before each call and found again afterwards, so a callee may
    // remove its own pair, or any other, without breaking the walk.
    template <typename... Args>
    void CallAll(const Args&... args) const
    {
        auto it = m_entries.begin();
        while (it != m_entries.end()) {
            const Entry current = *it;
            auto next = std::next(it);
            const bool hasNext = next != m_entries.end();
            const Entry successor = hasNext ? *next : current;
            current.second(current.first, args...);
            if (!hasNext)
                break;
            it = m_entries.lower_bound(successor);
        }
    }

private:
    struct Less {
        bool operator()(const Entry& a, const Entry& b) const
        {
            if (a.first != b.first)
                return std::less<void*>()(a.first, b.first);
            return std::memcmp(&a.second, &b.second, sizeof(Fn)) < 0;
        }
    };
    std::set<Entry, Less> m_entries;
};
