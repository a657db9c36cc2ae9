// The grammar of launch data records.
#include "launcher/launch_data_format.h"

#include <unordered_set>
#include <utility>

namespace kelvo {
namespace launcher {

LaunchRecordError SplitLaunchRecords(const char* data, int64_t size,
                                     std::vector<LaunchRecord>* records,
                                     std::string* bad_record) {
  std::unordered_set<std::string> keys;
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
    std::string record(data + i, static_cast<size_t>(j - i));
    LaunchRecordError error = LaunchRecordError::kNone;
    if (equal < 0) {
      error = LaunchRecordError::kNoEqualSign;
    } else if (equal == i) {
      error = LaunchRecordError::kEmptyKey;
    } else {
      LaunchRecord parsed;
      parsed.key = record.substr(0, static_cast<size_t>(equal - i));
      parsed.value = record.substr(static_cast<size_t>(equal - i + 1));
      if (keys.insert(parsed.key).second) {
        records->push_back(std::move(parsed));
      } else {
        error = LaunchRecordError::kDuplicateKey;
      }
    }
    if (error != LaunchRecordError::kNone) {
      *bad_record = std::move(record);
      return error;
    }
    i = j + 1;
  }
  return LaunchRecordError::kNone;
}

std::string KeyOfRecord(const std::string& record) {
  return record.substr(0, record.find('='));
}

}  // namespace launcher
}  // namespace kelvo
