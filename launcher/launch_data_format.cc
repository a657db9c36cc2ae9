// The format of launch data: the records' grammar, the trailer and the keys.
#include "launcher/launch_data_format.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace kelvo {
namespace launcher {

namespace {

// qsort's order of pointers into one array of records: by key, then by place.
int CompareRecordKeys(const void* a, const void* b) {
  const LaunchRecord* x = *static_cast<const LaunchRecord* const*>(a);
  const LaunchRecord* y = *static_cast<const LaunchRecord* const*>(b);
  const int by_key = x->key.compare(y->key);
  if (by_key != 0) return by_key;
  return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace

std::vector<size_t> KeyOrder(const std::vector<LaunchRecord>& records) {
  // The C library's sort: one function for any element type, where a
  // template sort would be made again for each (and in every copy of
  // launcher.exe).
  std::vector<const LaunchRecord*> sorted(records.size());
  for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = &records[i];
  if (!sorted.empty()) {
    std::qsort(sorted.data(), sorted.size(), sizeof(sorted[0]),
               CompareRecordKeys);
  }
  std::vector<size_t> order(sorted.size());
  for (size_t i = 0; i < order.size(); ++i) {
    order[i] = static_cast<size_t>(sorted[i] - records.data());
  }
  return order;
}

namespace {

// The index of the first record whose key an earlier record has, or
// records.size(): in each run of one key in `order` (KeyOrder), the second
// index is that key's first repeat.
size_t FirstRepeatedKey(const std::vector<LaunchRecord>& records,
                        const std::vector<size_t>& order) {
  size_t first = records.size();
  for (size_t i = 1; i < order.size(); ++i) {
    if (records[order[i]].key == records[order[i - 1]].key &&
        order[i] < first) {
      first = order[i];
    }
  }
  return first;
}

}  // namespace

LaunchRecordError SplitLaunchRecords(const char* data, int64_t size,
                                     std::vector<LaunchRecord>* records,
                                     std::string* bad_record,
                                     std::vector<size_t>* key_order) {
  // The records are split first and their keys compared after: a repeated
  // key before a malformed record is the first error.
  records->clear();
  LaunchRecordError error = LaunchRecordError::kNone;
  int64_t i = 0;
  while (i < size) {
    while (i < size && data[i] == '\0') ++i;
    if (i >= size) break;
    int64_t j = i;
    int64_t equal = -1;
    while (j < size && data[j] != '\0') {
      if (equal < 0 && data[j] == '=') equal = j;
      ++j;
    }
    if (equal < 0 || equal == i) {
      error = equal < 0 ? LaunchRecordError::kNoEqualSign
                        : LaunchRecordError::kEmptyKey;
      bad_record->assign(data + i, static_cast<size_t>(j - i));
      break;
    }
    LaunchRecord parsed;
    parsed.key.assign(data + i, static_cast<size_t>(equal - i));
    parsed.value.assign(data + equal + 1, static_cast<size_t>(j - equal - 1));
    records->push_back(std::move(parsed));
    i = j + 1;
  }
  std::vector<size_t> order = KeyOrder(*records);
  const size_t repeated = FirstRepeatedKey(*records, order);
  if (key_order != nullptr) *key_order = std::move(order);
  if (repeated < records->size()) {
    const LaunchRecord& record = (*records)[repeated];
    error = LaunchRecordError::kDuplicateKey;
    *bad_record = record.key + '=' + record.value;
    records->erase(records->begin() + static_cast<std::ptrdiff_t>(repeated),
                   records->end());
  }
  return error;
}

std::string KeyOfRecord(const std::string& record) {
  // Without an equal sign, find gives npos and the whole record comes back, so a malformed record
  // can be passed too.
  return record.substr(0, record.find('='));
}

std::string EncodeLaunchDataTrailer(uint64_t length) {
  std::string trailer(kLaunchDataTrailerSize, '\0');
  for (size_t i = 0; i < kLaunchDataTrailerSize; ++i) {
    // Lowest byte first: 300 (0x12C) becomes 2C 01 and six zero bytes.
    trailer[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  }
  return trailer;
}

uint64_t DecodeLaunchDataTrailer(const unsigned char* bytes) {
  uint64_t length = 0;
  // Goes from the highest byte down, with `i` one above the index so that the unsigned counter can
  // stop at 0. For 2C 01 and zeros, `length` becomes 1, then 256 + 44 = 300.
  for (size_t i = kLaunchDataTrailerSize; i > 0; --i) {
    length = (length << 8) | bytes[i - 1];
  }
  return length;
}

const LauncherKind kLauncherKinds[kLauncherKindCount] = {
#define KELVO_LAUNCHER_KIND(value) {#value, k##value##Kind},
    KELVO_LAUNCHER_KINDS(KELVO_LAUNCHER_KIND)
#undef KELVO_LAUNCHER_KIND
};

namespace {

// "|Python|Bash|Java": the kinds' values as a key's value set, after its
// first character.
constexpr char kKindChoices[] =
#define KELVO_LAUNCHER_KIND_CHOICE(value) "|" #value
    KELVO_LAUNCHER_KINDS(KELVO_LAUNCHER_KIND_CHOICE);
#undef KELVO_LAUNCHER_KIND_CHOICE

}  // namespace

// What each launcher kind looks up: the base reads the first three for
// every kind; `jar_bin_path` only when the class path passes its limit.
const LaunchDataKey kLaunchDataKeys[] = {
    {"binary_type", kEveryKind, kEveryKind, kKindChoices + 1, "Python",
     "the launcher kind"},
    {"workspace_name", kEveryKind, kEveryKind, nullptr, "ws",
     "the workspace name, put in front of workspace-relative paths"},
    {"symlink_runfiles_enabled", kEveryKind, kEveryKind, "0|1", "0",
     "1: the child is told the runfiles directory, not the manifest"},
    {"python_bin_path", kPythonKind, kPythonKind, nullptr,
     "ws/tools/python.exe",
     "\"python\", a runfiles path with the workspace name, or absolute"},
    {"use_zip_file", kPythonKind, kPythonKind, "0|1", "0",
     "1: the program is the zip archive beside the launcher"},
    {"bash_bin_path", kBashKind, kBashKind, nullptr, "ws/tools/bash.exe",
     "\"bash\", a runfiles path with the workspace name, or absolute"},
    {"java_bin_path", kJavaKind, kJavaKind, nullptr, "ws/jdk/bin/java.exe",
     "the JVM: a runfiles path with the workspace name, or absolute"},
    {"java_start_class", kJavaKind, kJavaKind, nullptr, "com.example.Main",
     "the main class"},
    {"classpath", kJavaKind, kJavaKind, nullptr, "lib/app.jar;lib/dep.jar",
     "\";\"-separated runfiles paths without the workspace name"},
    {"jvm_flags", kJavaKind, kJavaKind, nullptr, "-Xmx512m",
     "JVM options separated by tabs"},
    {"jar_bin_path", kJavaKind, 0, nullptr, "jdk/bin/jar.exe",
     "the jar tool, without the workspace name; for long class paths"},
};
const size_t kLaunchDataKeyCount =
    sizeof(kLaunchDataKeys) / sizeof(kLaunchDataKeys[0]);

// Compares exact bytes, case included. The result points into the static table, so the caller must
// not free it.
const LaunchDataKey* FindLaunchDataKey(const std::string& name) {
  for (const LaunchDataKey& key : kLaunchDataKeys) {
    if (name == key.name) return &key;
  }
  return nullptr;
}

// `values` must not be null. "0|1" gives "0" and "1"; an empty text gives one empty piece, not an
// empty list.
std::vector<std::string> ValueList(const char* values) {
  std::vector<std::string> list;
  const char* start = values;
  while (true) {
    const char* end = std::strchr(start, '|');
    if (end == nullptr) {
      list.emplace_back(start);
      return list;
    }
    list.emplace_back(start, static_cast<size_t>(end - start));
    start = end + 1;
  }
}

unsigned LauncherKindOfValue(const std::string& value) {
  for (const LauncherKind& kind : kLauncherKinds) {
    if (value == kind.value) return kind.flag;
  }
  return 0;
}

std::string LauncherKindValue(unsigned flag) {
  for (const LauncherKind& kind : kLauncherKinds) {
    if (flag == kind.flag) return kind.value;
  }
  return std::string();
}

bool IsAcceptedValue(const LaunchDataKey& key, const std::string& value) {
  // Must come before the ValueList call, which cannot take null.
  if (key.values == nullptr) return true;
  for (const std::string& accepted : ValueList(key.values)) {
    if (value == accepted) return true;
  }
  return false;
}

}  // namespace launcher
}  // namespace kelvo
