#pragma once
// The storage of an object's properties. A large document holds hundreds of thousands of objects
// with a handful of properties each, and the export works on a deep copy of it, so the storage is
// kept small: keys are interned texts (one pointer), and the entries live in one reference-counted
// block that copies share until one of them writes.
#include <QString>

#include <atomic>
#include <cstdint>
#include <utility>

#include "host/Value.h"

namespace host::detail {

// The one shared instance of a property name; equal names give the same pointer.
const QString *internKey(const QString &key);

struct PropertyEntry {
    const QString *key = nullptr;
    Value value;
};

// Whether an entry's key is the given name.
inline bool sameKey(const QString *key, const QString &name)
{
    return key->size() == name.size() && (key->constData() == name.constData() || *key == name);
}

// A reference-counted, growable array of entries. Several tables may point to one block; a table
// that holds the only reference may change it in place, any other must not (see isShared()).
class PropertyTable {
public:
    PropertyTable() = default;
    PropertyTable(const PropertyTable &other) noexcept : m_block(other.m_block) { retain(); }
    PropertyTable(PropertyTable &&other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    PropertyTable &operator=(const PropertyTable &other) noexcept
    {
        if (this != &other) {
            PropertyTable copy(other);
            swap(copy);
        }
        return *this;
    }
    PropertyTable &operator=(PropertyTable &&other) noexcept
    {
        PropertyTable moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~PropertyTable() { release(); }
    void swap(PropertyTable &other) noexcept { std::swap(m_block, other.m_block); }

    std::uint32_t size() const { return m_block ? m_block->size : 0; }
    bool isEmpty() const { return size() == 0; }
    bool isShared() const { return m_block && m_block->refs.load(std::memory_order_acquire) > 1; }
    const PropertyEntry *begin() const { return m_block ? m_block->entries() : nullptr; }
    const PropertyEntry *end() const { return begin() + size(); }
    const PropertyEntry &operator[](std::uint32_t i) const { return begin()[i]; }

    // The index of the entry with the name, or -1.
    int indexOf(const QString &name) const
    {
        for (std::uint32_t i = 0; i < size(); ++i) {
            if (sameKey(begin()[i].key, name))
                return static_cast<int>(i);
        }
        return -1;
    }

    // Changing operations; only on a table that is not shared.
    Value &valueAt(std::uint32_t i) { return m_block->entries()[i].value; }
    void reserve(std::uint32_t capacity);
    // firstCapacity: the room an empty table takes at its first entry.
    void append(const QString *key, Value value, std::uint32_t firstCapacity = 4);
    void removeAt(std::uint32_t i);
    // Gives back the room the block grew beyond its entries.
    void squeeze();

private:
    struct Block {
        std::atomic<std::uint32_t> refs{1};
        std::uint32_t size = 0;
        std::uint32_t capacity = 0;
        PropertyEntry *entries() { return reinterpret_cast<PropertyEntry *>(reinterpret_cast<char *>(this) + kHeader); }
    };
    static constexpr std::size_t kHeader = (sizeof(Block) + alignof(PropertyEntry) - 1) / alignof(PropertyEntry) * alignof(PropertyEntry);

    void retain() noexcept
    {
        if (m_block)
            m_block->refs.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept;
    void reallocate(std::uint32_t capacity);

    Block *m_block = nullptr;
};

} // namespace host::detail
