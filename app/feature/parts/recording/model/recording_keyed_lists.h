#pragma once
// A map from a key to a list, its keys in the order in which they were first
// added; read-only once built (the builders hand it out by value).
#include <algorithm>
#include <utility>
#include <vector>

namespace app {

template <typename Key, typename Item>
class RecordingKeyedLists {
public:
    using Entry = std::pair<Key, std::vector<Item>>;

    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    bool contains(const Key& key) const { return find(key) != nullptr; }
    // The key's list, or an empty one.
    const std::vector<Item>& at(const Key& key) const {
        static const std::vector<Item> kNone;
        const std::vector<Item>* items = find(key);
        return items ? *items : kNone;
    }
    std::vector<Key> keys() const {
        std::vector<Key> out;
        out.reserve(entries_.size());
        for (const Entry& e : entries_) out.push_back(e.first);
        return out;
    }

    // Building: the key's list, the key appended when it is new.
    std::vector<Item>& listFor(const Key& key) {
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
        if (it != entries_.end()) return it->second;
        return entries_.emplace_back(key, std::vector<Item>{}).second;
    }
    // Building: drops the keys whose list is empty.
    void dropEmpty() {
        std::erase_if(entries_, [](const Entry& e) { return e.second.empty(); });
    }

    bool operator==(const RecordingKeyedLists&) const = default;

private:
    const std::vector<Item>* find(const Key& key) const {
        for (const Entry& e : entries_)
            if (e.first == key) return &e.second;
        return nullptr;
    }

    std::vector<Entry> entries_;
};

}  // namespace app
