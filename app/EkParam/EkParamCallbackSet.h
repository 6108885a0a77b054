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

    EkCallbackSet() = default;
    EkCallbackSet(const EkCallbackSet&) = delete;
    EkCallbackSet& operator=(const EkCallbackSet&) = delete;
    ~EkCallbackSet()
    {
        for (Walk* walk = m_walks; walk != nullptr; walk = walk->outer)
            walk->setAlive = false;
    }

    // Calls every pair in order with (receiver, args...). The successor is
    // remembered before each call and found again afterwards, so a callee may
    // remove its own pair, or any other, without breaking the walk. A callee
    // may also destroy the set's owner (a dialog that drops its parameter box
    // from a handler): the walk then stops without touching the set again.
    template <typename... Args>
    void CallAll(const Args&... args) const
    {
        // Temporary parameters have no observers and are written from several
        // threads at once: an empty set is left entirely untouched.
        if (m_entries.empty())
            return;
        WalkScope scope(this);
        const Walk& walk = scope.walk;
        auto it = m_entries.begin();
        while (it != m_entries.end()) {
            const Entry current = *it;
            auto next = std::next(it);
            const bool hasNext = next != m_entries.end();
            const Entry successor = hasNext ? *next : current;
            current.second(current.first, args...);
            if (!walk.setAlive)
                return;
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
    // One per running CallAll, innermost first; they live on the callers'
    // stacks, so nested walks end in the reverse order of their start.
    struct Walk {
        bool setAlive;
        Walk* outer;
    };
    struct WalkScope {
        explicit WalkScope(const EkCallbackSet* s) : set(s), walk{true, s->m_walks} { set->m_walks = &walk; }
        ~WalkScope()
        {
            if (walk.setAlive)
                set->m_walks = walk.outer;
        }
        WalkScope(const WalkScope&) = delete;
        WalkScope& operator=(const WalkScope&) = delete;
        const EkCallbackSet* set;
        Walk walk;
    };

    std::set<Entry, Less> m_entries;
    mutable Walk* m_walks = nullptr;
};
