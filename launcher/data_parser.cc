// Reading the launch data from the end of the launcher's own executable, and
// splitting it into the LaunchInfo map.
#include "launcher/data_parser.h"

#include <memory>
#include <new>
#include <utility>

#include "launcher/image_layout.h"
#include "launcher/util/error_report.h"
#include "launcher/util/file_reader.h"
#include "launcher/util/file_system.h"
#include "launcher/util/message_format.h"
#include "launcher/util/trace.h"
#include "src/main/cpp/util/strings.h"

namespace kelvo {
namespace launcher {

namespace {

// The launcher's own file, for reading its layout.
class OpenFileBytes : public FileBytes {
 public:
  explicit OpenFileBytes(FileReader* file) : file_(file) {}
  bool ReadAt(uint64_t offset, char* buffer, size_t size) const override {
    return file_->ReadExactlyAt(offset, buffer, size);
  }

 private:
  FileReader* file_;
};

std::wstring DuplicateKeyMessage(const std::string& key) {
  return FormatMessageText("Duplicated launch info key: %s",
                           EchoText(key).c_str());
}

}  // namespace

bool SplitLaunchData(const char* buffer, int64_t size,
                     std::vector<LaunchRecord>* records, std::wstring* error,
                     std::vector<size_t>* key_order) {
  std::string bad_record;
  switch (SplitLaunchRecords(buffer, size, records, &bad_record, key_order)) {
    case LaunchRecordError::kNone:
      return true;
    case LaunchRecordError::kNoEqualSign:
      *error = FormatMessageText("Cannot find equal symbol in line: %s",
                                 EchoText(bad_record).c_str());
      break;
    case LaunchRecordError::kEmptyKey:
      *error = FormatMessageText("Key is empty string in line: %s",
                                 EchoText(bad_record).c_str());
      break;
    case LaunchRecordError::kDuplicateKey:
      *error = DuplicateKeyMessage(KeyOfRecord(bad_record));
      break;
  }
  return false;
}

bool ParseLaunchData(LaunchInfo* info, const char* buffer, int64_t size) {
  std::vector<LaunchRecord> records;
  std::wstring error;
  std::vector<size_t> key_order;
  const bool split =
      SplitLaunchData(buffer, size, &records, &error, &key_order);
  // Records before a malformed one are kept, as they would be by a parse
  // that stops at the bad record. The keys of `records` differ from each
  // other; they go into the map together, in the order of their keys.
  bool parsed = split;
  std::vector<std::wstring> values;
  values.reserve(records.size());
  for (const LaunchRecord& record : records) {
    if (info->count(record.key) != 0) {
      error = DuplicateKeyMessage(record.key);
      parsed = false;
      break;
    }
    values.push_back(trune_util::CstringToWstring(record.value));
    Trace("launch data: %hs=%s", record.key.c_str(), values.back().c_str());
  }
  // The records from the first key that the map holds on are left out.
  std::vector<LaunchInfo::value_type> sorted;
  sorted.reserve(values.size());
  for (size_t i : key_order) {
    if (i < values.size()) {
      sorted.push_back({std::move(records[i].key), std::move(values[i])});
    }
  }
  info->AddSorted(std::move(sorted));
  if (!parsed) ReportError("%s", error.c_str());
  return parsed;
}

bool CheckLaunchDataLength(uint64_t end, uint64_t length,
                           std::wstring* error) {
  if (length == 0) {
    error->clear();
    trune_util::AppendAscii("No data appended, cannot launch anything!", error);
    return false;
  }
  // Also catches lengths that are negative as signed 64-bit numbers.
  const uint64_t room = end - kLaunchDataTrailerSize;
  if (length > room) {
    *error = FormatMessageText(
        "Launch data is corrupted: the trailer gives %hs bytes but the file "
        "holds only %hs before it",
        trune_util::DecimalText(length).c_str(),
        trune_util::DecimalText(room).c_str());
    return false;
  }
  return true;
}

bool ReadLaunchData(const std::wstring& binary_path, LaunchInfo* info) {
  const std::wstring path = ToAbsoluteWindowsPathOrExit(binary_path.c_str());
  // Other processes may read, replace or delete the copy while it runs.
  FileReader file;
  if (!file.Open(path, FileReader::Access::kAtOffsets)) {
    ReportError("Cannot open the binary to read launch data");
    return false;
  }
  int64_t file_size = 0;
  if (!file.Size(&file_size)) {
    ReportError("Cannot read launch data from the binary: %hs",
                FormatLastError().c_str());
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(file_size);
  if (size < kLaunchDataTrailerSize) {
    ReportError("Launch data is corrupted: the file is shorter than its "
                "8-byte trailer");
    return false;
  }
  // Where the data end follows from the layout of this same file (a signed
  // copy ends in its certificate table), not from the loaded module's: the
  // path may name another file than the one running.
  const OpenFileBytes bytes(&file);
  const uint64_t end = LaunchDataEnd(ReadImageLayout(bytes, size), bytes, size);
  // No end: no data, as a trailer giving none says.
  uint64_t length = 0;
  if (end != 0) {
    unsigned char trailer[kLaunchDataTrailerSize];
    if (!file.ReadExactlyAt(end - kLaunchDataTrailerSize,
                            reinterpret_cast<char*>(trailer),
                            kLaunchDataTrailerSize)) {
      ReportError("Cannot read launch data from the binary: %hs",
                FormatLastError().c_str());
    return false;
    }
    length = DecodeLaunchDataTrailer(trailer);
  }
  std::wstring error;
  if (!CheckLaunchDataLength(end, length, &error)) {
    ReportError("%s", error.c_str());
    return false;
  }
  if (TraceOn()) {
    Trace("launch data: %hs bytes at the end of %s",
          trune_util::DecimalText(length).c_str(), binary_path.c_str());
  }
  std::unique_ptr<char[]> data;
  if (length <= SIZE_MAX) {
    data.reset(new (std::nothrow) char[static_cast<size_t>(length)]);
  }
  if (!data) {
    ReportError("Launch data is too large: %hs bytes",
                trune_util::DecimalText(length).c_str());
    return false;
  }
  if (!file.ReadExactlyAt(end - kLaunchDataTrailerSize - length, data.get(),
                          length)) {
    ReportError("Cannot read launch data from the binary: %hs",
                FormatLastError().c_str());
    return false;
  }
  return ParseLaunchData(info, data.get(), static_cast<int64_t>(length));
}

}  // namespace launcher
}  // namespace kelvo
