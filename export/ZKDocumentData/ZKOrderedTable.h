#pragma once
// A table that keeps its entries in the order they were first filed and finds them by key in
// constant time. Filing under a key that is present replaces the value in place.
#include <QHash>

#include <utility>
#include <vector>

namespace zk {

template <class Key, class Value>
class ZKOrderedTable {
public:
    void insert(const Key &key, Value value)
    {
        if (const auto it = m_index.constFind(key); it != m_index.constEnd()) {
            m_entries[static_cast<size_t>(*it)].second = std::move(value);
            return;
        }
        m_index.insert(key, static_cast<qsizetype>(m_entries.size()));
        m_entries.emplace_back(key, std::move(value));
    }

    // The value under the key, or nullptr.
    const Value *find(const Key &key) const
    {
        const auto it = m_index.constFind(key);
        return it == m_index.constEnd() ? nullptr : &m_entries[static_cast<size_t>(*it)].second;
    }
    bool contains(const Key &key) const { return m_index.contains(key); }

    const std::vector<std::pair<Key, Value>> &entries() const { return m_entries; }
    // The entries in filing order, so that a table can be walked like its entries().
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    qsizetype size() const { return static_cast<qsizetype>(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    // Gives back the room the table grew while it was filled.
    void squeeze()
    {
        m_entries.shrink_to_fit();
        m_index.squeeze();
    }
    std::vector<Value> values() const
    {
        std::vector<Value> result;
        result.reserve(m_entries.size());
        for (const auto &entry : m_entries)
            result.push_back(entry.second);
        return result;
    }

private:
    std::vector<std::pair<Key, Value>> m_entries;
    QHash<Key, qsizetype> m_index;
};

} // namespace zk
