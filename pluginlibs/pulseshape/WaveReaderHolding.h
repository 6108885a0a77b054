#pragma once

// Internal to pulseshape: list membership of reader nodes, and what the
// node classes share in their bodies.

#include "WaveReader.h"

#include <QDebug>

namespace wavereader {

// Who holds a node. A node taken into a list records that list's owner, so
// that a second tree cannot take it too (two owners would destroy it twice)
// and a remove can tell its own nodes from strangers.
struct Holding {
    template <class Node>
    static bool append(QList<Node*>& list, Node* node, const void* owner)
    {
        if (node == nullptr || node->m_holder != nullptr)
            return false;
        node->m_holder = owner;
        list.append(node);
        return true;
    }

    // A node no list holds is the caller's to give away: it is destroyed, as
    // one taken out of this list is. A node another list holds stays where it
    // is, since destroying it would leave that list a dangling pointer.
    template <class Node>
    static bool remove(QList<Node*>& list, Node* node, const void* owner, bool every)
    {
        if (node == nullptr)
            return false;
        if (node->m_holder == nullptr) {
            delete node;
            return true;
        }
        if (node->m_holder != owner)
            return false;
        const bool removed = every ? list.removeAll(node) > 0 : list.removeOne(node);
        if (!removed)
            return false;
        node->m_holder = nullptr;
        delete node;
        return true;
    }

    template <class Node>
    static void take(QList<Node*>& list, Node* node, const void* owner)
    {
        node->m_holder = owner;
        list.append(node);
    }

    // The name, the remark and a clone of every child, each clone under
    // `copy`: the part of clone() all branches share.
    template <class Node>
    static void cloneBranch(const Node& from, Node* copy)
    {
        copy->m_name = from.m_name;
        copy->m_remark = from.m_remark;
        for (const auto* child : from.m_children) {
            auto* childCopy = child->clone();
            childCopy->setParent(copy);
            take(copy->m_children, childCopy, copy);
        }
    }
};

template <class Child>
void OutBranch<Child>::printChildren(const char* label) const
{
    for (int i = 0; i < m_children.size(); ++i) {
        qDebug() << label << i;
        m_children[i]->toPrint();
    }
}

} // namespace wavereader
