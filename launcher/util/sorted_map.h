// A map kept as one vector of key-value pairs sorted by key: lookups by
// binary search, no hash tables (whose code would be in every copy of
// launcher.exe for two small maps). Entries come in either one at a time,
// sorted in (for a few, looked up while they are added), or many at once,
// already sorted, merged in, so that n entries never cost n².
#ifndef KELVO_LAUNCHER_UTIL_SORTED_MAP_H_
#define KELVO_LAUNCHER_UTIL_SORTED_MAP_H_

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

namespace kelvo {
namespace launcher {

template <typename Key, typename Value>
class SortedMap {
 public:
  using value_type = std::pair<Key, Value>;
  using iterator = typename std::vector<value_type>::const_iterator;
  using const_iterator = iterator;

  SortedMap() = default;
  // Keys given more than once keep their first entry.
  SortedMap(std::initializer_list<value_type> entries) : entries_(entries) {
    SortKeepingFirst();
  }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

  const_iterator find(const Key& key) const {
    const const_iterator found = LowerBound(key);
    return found != end() && found->first == key ? found : end();
  }
  size_t count(const Key& key) const { return find(key) != end() ? 1 : 0; }
  // The value of a key that the map holds; the process ends for any other.
  const Value& at(const Key& key) const {
    const const_iterator found = find(key);
    if (found == end()) std::abort();
    return found->second;
  }

  // Adds one entry unless the key is there; the entry of the key, and
  // whether it was added.
  std::pair<const_iterator, bool> emplace(Key key, Value value) {
    const const_iterator place = LowerBound(key);
    if (place != end() && place->first == key) return {place, false};
    return {entries_.emplace(place, std::move(key), std::move(value)), true};
  }

  // Adds entries sorted by key, whose keys the map does not hold and that
  // differ from each other, all at once (a merge, no sort).
  void AddSorted(std::vector<value_type>&& sorted) {
    if (entries_.empty()) {
      entries_ = std::move(sorted);
      return;
    }
    std::vector<value_type> merged;
    merged.reserve(entries_.size() + sorted.size());
    auto a = entries_.begin();
    auto b = sorted.begin();
    while (a != entries_.end() || b != sorted.end()) {
      if (b == sorted.end() || (a != entries_.end() && a->first < b->first)) {
        merged.push_back(std::move(*a++));
      } else {
        merged.push_back(std::move(*b++));
      }
    }
    entries_ = std::move(merged);
  }

  friend bool operator==(const SortedMap& a, const SortedMap& b) {
    return a.entries_ == b.entries_;
  }
  friend bool operator!=(const SortedMap& a, const SortedMap& b) {
    return !(a == b);
  }

 private:
  const_iterator LowerBound(const Key& key) const {
    return std::lower_bound(
        entries_.begin(), entries_.end(), key,
        [](const value_type& entry, const Key& k) { return entry.first < k; });
  }

  void SortKeepingFirst() {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const value_type& a, const value_type& b) {
                       return a.first < b.first;
                     });
    entries_.erase(std::unique(entries_.begin(), entries_.end(),
                               [](const value_type& a, const value_type& b) {
                                 return a.first == b.first;
                               }),
                   entries_.end());
  }

  std::vector<value_type> entries_;
};

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_UTIL_SORTED_MAP_H_
