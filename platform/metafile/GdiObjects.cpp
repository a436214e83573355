/*
 * Keeps metafile drawing objects in index-addressed slots and builds regions from rectangle lists.
 * `m_free` is an ordered set of empty slot indexes, so `insertLowest` reuses the smallest hole
 * before growing the table. `put` may grow the table to reach an index and records each gap slot
 * it creates as free. `remove` empties a slot and returns its index to the set.
 */
#include "platform/metafile/GdiObjects.h"

namespace metafile {

int ObjectTable::insertLowest(ObjectRef object)
{
    // `begin()` of the ordered set is the smallest free index, so with slots {A, empty, B} and
    // `m_free` {1} the object goes into slot 1.
    if (!m_free.empty()) {
        const std::size_t index = *m_free.begin();
        m_free.erase(m_free.begin());
        m_slots[index] = std::move(object);
        return static_cast<int>(index);
    }
    // Only reached when no hole exists, so a table of `kMaxSlots` full slots returns -1.
    if (m_slots.size() >= kMaxSlots)
        return -1;
    m_slots.push_back(std::move(object));
    return static_cast<int>(m_slots.size() - 1);
}

bool ObjectTable::put(std::uint64_t index, ObjectRef object)
{
    if (index >= kMaxSlots)
        return false;
    const auto at = static_cast<std::size_t>(index);
    // For example, `put(5, X)` on a three-slot table adds slots 3, 4 and 5 as empty and free; slot
    // 5 is then taken off the free set below.
    while (m_slots.size() <= at) {
        m_free.insert(m_slots.size());
        m_slots.emplace_back();
    }
    m_slots[at] = std::move(object);
    // Storing a null object leaves the slot free, so a later `insertLowest` can still use it.
    if (m_slots[at])
        m_free.erase(at);
    else
        m_free.insert(at);
    return true;
}

ObjectRef ObjectTable::get(std::uint64_t index) const
{
    // An out-of-range index gives a null reference, the same as an empty slot.
    return index < m_slots.size() ? m_slots[static_cast<std::size_t>(index)] : ObjectRef{};
}

void ObjectTable::remove(std::uint64_t index)
{
    if (index < m_slots.size()) {
        m_slots[static_cast<std::size_t>(index)].reset();
        m_free.insert(static_cast<std::size_t>(index));
    }
}

QRegion RegionFromRects(const std::vector<QRect>& rects)
{
    constexpr std::size_t kMaxJoined = 4096;
    QRegion region;
    // At or below the limit every valid rectangle is joined exactly; invalid ones are skipped in
    // both branches.
    if (rects.size() <= kMaxJoined) {
        for (const QRect& r : rects)
            if (r.isValid())
                region += r;
        return region;
    }
    QRect box;
    for (const QRect& r : rects)
        if (r.isValid())
            box = box.united(r);
    return QRegion(box);
}

} // namespace metafile
