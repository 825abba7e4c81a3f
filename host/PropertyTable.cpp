/*
 * Interns property names into one process-wide set, with a per-thread cache for literal names, and
 * manages the reference-counted blocks behind PropertyTable. A block is a single allocation: a
 * header padded to the entries' alignment, then capacity slots, of which the first size hold
 * constructed entries. Growth, removal and release move or destroy entries by hand, so each path
 * keeps that split between constructed and raw slots exact.
 */
#include "host/PropertyTable.h"

#include <QHash>

#include <algorithm>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

namespace host::detail {

namespace {

struct KeyTable {
    std::shared_mutex mutex;
    std::unordered_set<QString> keys; // nodes never move, so the pointers handed out stay valid
};

KeyTable &keyTable()
{
    static KeyTable *table = new KeyTable; // outlives every object, also those destroyed at exit
    return *table;
}

const QString *internShared(const QString &key)
{
    KeyTable &table = keyTable();
    {
        std::shared_lock lock(table.mutex);
        if (const auto it = table.keys.find(key); it != table.keys.end())
            return &*it;
    }
    // Another thread may insert the same name between the two locks; insert() then returns the
    // existing element, so both callers still get one pointer.
    std::unique_lock lock(table.mutex);
    return &*table.keys.insert(key).first;
}

} // namespace

const QString *internKey(const QString &key)
{
    // Names written in the code are literals: their characters never move, so each thread can
    // remember them by address without asking the shared table again.
    if (!key.data_ptr().isMutable() && !key.isNull()) {
        struct Literal {
            const QChar *data;
            qsizetype size;
            bool operator==(const Literal &) const = default;
        };
        struct LiteralHash {
            std::size_t operator()(const Literal &l) const { return std::hash<const void *>()(l.data) ^ static_cast<std::size_t>(l.size); }
        };
        // Keyed by address and length, so equal literals at different addresses take separate
        // entries that lead to the one interned pointer.
        thread_local std::unordered_map<Literal, const QString *, LiteralHash> literals;
        const Literal literal{key.constData(), key.size()};
        if (const auto it = literals.find(literal); it != literals.end())
            return it->second;
        const QString *interned = internShared(key);
        literals.emplace(literal, interned);
        return interned;
    }
    return internShared(key);
}

void PropertyTable::release() noexcept
{
    if (!m_block)
        return;
    // The thread dropping the last reference destroys the constructed entries and frees the memory
    // with the operator delete matching the operator new in reallocate().
    if (m_block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        PropertyEntry *entries = m_block->entries();
        for (std::uint32_t i = 0; i < m_block->size; ++i)
            entries[i].~PropertyEntry();
        m_block->~Block();
        ::operator delete(static_cast<void *>(m_block));
    }
    m_block = nullptr;
}

void PropertyTable::reallocate(std::uint32_t capacity)
{
    void *memory = ::operator new(kHeader + capacity * sizeof(PropertyEntry));
    Block *block = new (memory) Block;
    block->capacity = capacity;
    if (m_block) {
        PropertyEntry *from = m_block->entries();
        PropertyEntry *to = block->entries();
        for (std::uint32_t i = 0; i < m_block->size; ++i) {
            new (to + i) PropertyEntry(std::move(from[i]));
            from[i].~PropertyEntry();
        }
        block->size = m_block->size;
        // The moved-from entries were destroyed above; a size of zero keeps release() from
        // destroying them again.
        m_block->size = 0;
        release();
    }
    m_block = block;
}

void PropertyTable::reserve(std::uint32_t capacity)
{
    if (capacity > (m_block ? m_block->capacity : 0))
        reallocate(capacity);
}

void PropertyTable::append(const QString *key, Value value, std::uint32_t firstCapacity)
{
    const std::uint32_t n = size();
    // Capacity doubles: with firstCapacity 4 the first entry takes 4 slots, the fifth grows to 8;
    // a firstCapacity of 0 still gives 1.
    if (!m_block || n == m_block->capacity)
        reallocate(n == 0 ? std::max<std::uint32_t>(1, firstCapacity) : n * 2);
    new (m_block->entries() + n) PropertyEntry{key, std::move(value)};
    m_block->size = n + 1;
}

void PropertyTable::removeAt(std::uint32_t i)
{
    PropertyEntry *entries = m_block->entries();
    // Later entries shift down by move assignment, keeping their order; for size 3 and i = 0,
    // slots 1 and 2 move to 0 and 1, then slot 2 is destroyed.
    for (std::uint32_t j = i; j + 1 < m_block->size; ++j)
        entries[j] = std::move(entries[j + 1]);
    entries[m_block->size - 1].~PropertyEntry();
    --m_block->size;
}

void PropertyTable::squeeze()
{
    // A shared block is left alone, since reallocating would move entries out from under the other
    // tables; an empty block is freed, leaving the table without one.
    if (!m_block || isShared())
        return;
    if (m_block->size == 0)
        release();
    else if (m_block->size < m_block->capacity)
        reallocate(m_block->size);
}

} // namespace host::detail
