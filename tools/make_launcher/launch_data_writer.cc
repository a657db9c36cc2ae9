// The one writer of the launch-data format, and its reader for inspection.
#include "tools/make_launcher/launch_data_writer.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <unordered_set>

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

// Splits a block as the launcher does: NUL runs separate records.
std::vector<std::string> SplitBlock(const std::string& block) {
  std::vector<std::string> records;
  size_t i = 0;
  while (i < block.size()) {
    if (block[i] == '\0') {
      ++i;
      continue;
    }
    size_t end = block.find('\0', i);
    if (end == std::string::npos) end = block.size();
    records.push_back(block.substr(i, end - i));
    i = end;
  }
  return records;
}

}  // namespace

bool CheckLaunchRecords(const std::vector<std::string>& records,
                        std::string* error) {
  std::unordered_set<std::string> keys;
  for (const std::string& record : records) {
    if (record.find('\0') != std::string::npos) {
      *error =
          "record holds a NUL byte: " + record.substr(0, record.find('\0'));
      return false;
    }
    const size_t equal = record.find('=');
    if (equal == std::string::npos) {
      *error = "record has no \"=\": " + record;
      return false;
    }
    if (equal == 0) {
      *error = "record has an empty key: " + record;
      return false;
    }
    if (!keys.insert(record.substr(0, equal)).second) {
      *error = "key given twice: " + record.substr(0, equal);
      return false;
    }
  }
  return true;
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
  std::vector<std::string> found = SplitBlock(bytes.substr(
      static_cast<size_t>(room - size), static_cast<size_t>(size)));
  if (!CheckLaunchRecords(found, error)) {
    *error = Describe(copy) + ": " + *error;
    return false;
  }
  *records = std::move(found);
  return true;
}

}  // namespace tools
}  // namespace kelvo
