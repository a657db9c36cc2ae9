// The one writer of the launch-data format, and its reader for inspection.
#include "tools/make_launcher/launch_data_writer.h"

#include <utility>

#include "launcher/launch_data_format.h"
#include "tools/make_launcher/file_io.h"
#include "tools/make_launcher/launch_data_check.h"
#include "tools/make_launcher/version_resource.h"

namespace kelvo {
namespace tools {

namespace {

// The tool's message for a record that the launcher's grammar refuses.
std::string GrammarMessage(launcher::LaunchRecordError error,
                           const std::string& record) {
  switch (error) {
    case launcher::LaunchRecordError::kNone:
      break;
    case launcher::LaunchRecordError::kNoEqualSign:
      return "record has no \"=\": " + EchoedText(record);
    case launcher::LaunchRecordError::kEmptyKey:
      return "record has an empty key: " + EchoedText(record);
    case launcher::LaunchRecordError::kDuplicateKey:
      return "key given twice: " + EchoedText(launcher::KeyOfRecord(record));
  }
  return std::string();
}

}  // namespace

bool CheckLaunchRecords(const std::vector<std::string>& records,
                        std::string* error) {
  // Records that the block could not carry as they are: one holding a NUL
  // would split in two, an empty one would vanish.
  size_t unfit = 0;
  while (unfit < records.size() && !records[unfit].empty() &&
         records[unfit].find('\0') == std::string::npos) {
    ++unfit;
  }
  // The records before the first unfit one, checked as the launcher reads
  // them, so that the first fault in order is the one reported.
  const std::string block = EncodeLaunchRecords(
      std::vector<std::string>(records.begin(), records.begin() + unfit));
  std::vector<launcher::LaunchRecord> parsed;
  std::string bad_record;
  const launcher::LaunchRecordError grammar = launcher::SplitLaunchRecords(
      block.data(), static_cast<int64_t>(block.size()), &parsed, &bad_record);
  if (grammar != launcher::LaunchRecordError::kNone) {
    *error = GrammarMessage(grammar, bad_record);
    return false;
  }
  if (unfit == records.size()) return true;
  const std::string& record = records[unfit];
  if (record.empty()) {
    *error = GrammarMessage(launcher::LaunchRecordError::kNoEqualSign, record);
  } else {
    *error = "record holds a NUL byte: " +
             EchoedText(record.substr(0, record.find('\0')));
  }
  return false;
}

std::string EncodeLaunchRecords(const std::vector<std::string>& records) {
  std::string block;
  for (const std::string& record : records) {
    block += record;
    block += '\0';
  }
  return block;
}

std::string LaunchDataTail(uint64_t image_size, std::string block) {
  // The certificate table that signing appends begins at a multiple of 8.
  constexpr uint64_t kAlignment = 8;
  const uint64_t end =
      image_size + block.size() + launcher::kLaunchDataTrailerSize;
  const uint64_t padding = (kAlignment - end % kAlignment) % kAlignment;
  block.append(static_cast<size_t>(padding), '\0');
  block += launcher::EncodeLaunchDataTrailer(block.size());
  return block;
}

bool WriteLauncherCopy(const std::filesystem::path& launcher,
                       const std::filesystem::path& output,
                       const std::string& block, std::string* error) {
  std::string image;
  if (!ReadWholeFile(launcher, &image, error)) return false;
  return WriteLauncherCopyOf(image, output, block, error);
}

bool WriteLauncherCopyOf(std::string image, const std::filesystem::path& output,
                         const std::string& block, std::string* error) {
  image += LaunchDataTail(image.size(), block);
  // Through a temporary file: a half-written copy would start and then
  // misread its data.
  return WriteFileReplacing(output, image, error);
}

bool ReadLauncherRecords(const std::filesystem::path& copy,
                         std::vector<std::string>* records,
                         std::string* version, std::string* error) {
  std::string bytes;
  if (!ReadWholeFile(copy, &bytes, error)) return false;
  constexpr uint64_t kTrailerSize = launcher::kLaunchDataTrailerSize;
  if (bytes.size() < kTrailerSize) {
    *error = DescribePath(copy) + " is shorter than the 8-byte trailer";
    return false;
  }
  const LaunchDataPlace place = FindLaunchData(bytes);
  const uint64_t size = place.length;
  if (size == 0) {
    *error = DescribePath(copy) + " carries no launch data";
    return false;
  }
  const uint64_t room = place.end - kTrailerSize;
  if (size > room) {
    *error = DescribePath(copy) + ": the trailer gives " +
             std::to_string(size) + " bytes but the file holds only " +
             std::to_string(room) + " before it";
    return false;
  }
  const size_t start = static_cast<size_t>(room - size);
  std::vector<launcher::LaunchRecord> parsed;
  std::string bad_record;
  const launcher::LaunchRecordError grammar = launcher::SplitLaunchRecords(
      bytes.data() + start, static_cast<int64_t>(size), &parsed, &bad_record);
  if (grammar != launcher::LaunchRecordError::kNone) {
    *error = DescribePath(copy) + ": " + GrammarMessage(grammar, bad_record);
    return false;
  }
  std::vector<std::string> found;
  found.reserve(parsed.size());
  for (const launcher::LaunchRecord& record : parsed) {
    found.push_back(record.key + "=" + record.value);
  }
  if (found.empty()) {
    *error = DescribePath(copy) + " carries no launch data";
    return false;
  }
  *records = std::move(found);
  *version = ReadProductVersion(bytes);
  return true;
}

}  // namespace tools
}  // namespace kelvo
