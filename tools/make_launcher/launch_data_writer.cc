// The one writer of the launch-data format, and its reader for inspection.
#include "tools/make_launcher/launch_data_writer.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "launcher/launch_data_format.h"

namespace kelvo {
namespace tools {

namespace {

constexpr size_t kTrailerSize = 8;

// The path for a message; the conversion can fail for names that are not
// valid UTF-16, and a message must not.
std::string Describe(const std::filesystem::path& path) {
  try {
    return path.u8string();
  } catch (...) {
    return "(unprintable path)";
  }
}

bool ReadWholeFile(const std::filesystem::path& path, std::string* bytes,
                   std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + Describe(path) + " for reading";
    return false;
  }
  bytes->assign(std::istreambuf_iterator<char>(in),
                std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "cannot read " + Describe(path);
    return false;
  }
  return true;
}

uint64_t DecodeTrailer(const std::string& bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < kTrailerSize; ++i) {
    value |= static_cast<uint64_t>(
                 static_cast<unsigned char>(bytes[bytes.size() - 8 + i]))
             << (8 * i);
  }
  return value;
}

// The tool's message for a record that the launcher's grammar refuses.
std::string GrammarMessage(launcher::LaunchRecordError error,
                           const std::string& record) {
  switch (error) {
    case launcher::LaunchRecordError::kNone:
      break;
    case launcher::LaunchRecordError::kNoEqualSign:
      return "record has no \"=\": " + record;
    case launcher::LaunchRecordError::kEmptyKey:
      return "record has an empty key: " + record;
    case launcher::LaunchRecordError::kDuplicateKey:
      return "key given twice: " + launcher::KeyOfRecord(record);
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
    *error = "record holds a NUL byte: " + record.substr(0, record.find('\0'));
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

std::string EncodeTrailer(uint64_t size) {
  std::string trailer(kTrailerSize, '\0');
  for (size_t i = 0; i < kTrailerSize; ++i) {
    trailer[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  }
  return trailer;
}

bool WriteLauncherCopy(const std::filesystem::path& launcher,
                       const std::filesystem::path& output,
                       const std::string& block, std::string* error) {
  std::string image;
  if (!ReadWholeFile(launcher, &image, error)) return false;
  {
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    if (out) {
      const std::string trailer = EncodeTrailer(block.size());
      out.write(image.data(), static_cast<std::streamsize>(image.size()));
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      out.write(trailer.data(), static_cast<std::streamsize>(trailer.size()));
      out.close();
    }
    if (!out) {
      *error = "cannot write " + Describe(output);
    } else {
      return true;
    }
  }
  // A half-written copy would start and then misread its data.
  std::error_code ignored;
  std::filesystem::remove(output, ignored);
  return false;
}

bool ReadLauncherRecords(const std::filesystem::path& copy,
                         std::vector<std::string>* records,
                         std::string* error) {
  std::string bytes;
  if (!ReadWholeFile(copy, &bytes, error)) return false;
  if (bytes.size() < kTrailerSize) {
    *error = Describe(copy) + " is shorter than the 8-byte trailer";
    return false;
  }
  const uint64_t size = DecodeTrailer(bytes);
  const uint64_t room = bytes.size() - kTrailerSize;
  if (size == 0) {
    *error = Describe(copy) + " carries no launch data";
    return false;
  }
  if (size > room) {
    *error = Describe(copy) + ": the trailer gives " + std::to_string(size) +
             " bytes but the file holds only " + std::to_string(room) +
             " before it";
    return false;
  }
  const size_t start = static_cast<size_t>(room - size);
  std::vector<launcher::LaunchRecord> parsed;
  std::string bad_record;
  const launcher::LaunchRecordError grammar =
      launcher::SplitLaunchRecords(bytes.data() + start,
                                   static_cast<int64_t>(size), &parsed,
                                   &bad_record);
  if (grammar != launcher::LaunchRecordError::kNone) {
    *error = Describe(copy) + ": " + GrammarMessage(grammar, bad_record);
    return false;
  }
  std::vector<std::string> found;
  found.reserve(parsed.size());
  for (const launcher::LaunchRecord& record : parsed) {
    found.push_back(record.key + "=" + record.value);
  }
  *records = std::move(found);
  return true;
}

}  // namespace tools
}  // namespace kelvo
