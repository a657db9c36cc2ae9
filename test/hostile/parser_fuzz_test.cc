// A bounded mutation fuzz loop over the pure parsers of launch data and
// runfiles manifests. Inputs end right before a no-access page, so a read
// past the end crashes the test; whatever the parsers accept or reject must
// match the plain reference splits written here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "launcher/data_parser.h"
#include "launcher/launcher.h"
#include "launcher/util/message_format.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/support/manifest_bytes.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace launcher {
namespace {

using namespace std::string_literals;
using testing::Entries;
using testing::FromUtf8;
using testing::WideAsCString;

constexpr int kIterations = 200000;
constexpr size_t kMaxInput = 4096;
constexpr uint32_t kSeed = 20240601;

// Holds one input at a time so that its last byte is the last readable one.
class GuardedBuffer {
 public:
  GuardedBuffer() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    readable_ = (kMaxInput + page_ - 1) / page_ * page_;
    base_ = static_cast<char*>(VirtualAlloc(nullptr, readable_ + page_,
                                            MEM_RESERVE | MEM_COMMIT,
                                            PAGE_READWRITE));
    DWORD old = 0;
    guarded_ = base_ != nullptr &&
               VirtualProtect(base_ + readable_, page_, PAGE_NOACCESS, &old);
  }
  ~GuardedBuffer() {
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  bool guarded() const { return guarded_; }
  const char* Place(const std::string& bytes) {
    char* start = base_ + readable_ - bytes.size();
    std::copy(bytes.begin(), bytes.end(), start);
    return start;
  }

 private:
  size_t page_ = 0;
  size_t readable_ = 0;
  char* base_ = nullptr;
  bool guarded_ = false;
};

// ---- Reference splits ----

typedef std::vector<std::pair<std::string, std::string>> Records;

// Records are the maximal runs of non-NUL bytes; the key is what stands
// before the first "=", which must be there, after a non-empty key, and no
// key may come twice. The first bad record ends the split.
bool ReferenceSplit(const std::string& data, Records* records,
                    std::wstring* error) {
  std::set<std::string> keys;
  size_t i = 0;
  while (i < data.size()) {
    if (data[i] == '\0') {
      ++i;
      continue;
    }
    size_t end = data.find('\0', i);
    if (end == std::string::npos) end = data.size();
    const std::string record = data.substr(i, end - i);
    i = end;
    const size_t equal = record.find('=');
    if (equal == std::string::npos) {
      *error = L"Cannot find equal symbol in line: " +
               launcher::EchoText(record);
      return false;
    }
    if (equal == 0) {
      *error = L"Key is empty string in line: " + launcher::EchoText(record);
      return false;
    }
    const std::string key = record.substr(0, equal);
    if (!keys.insert(key).second) {
      *error = L"Duplicated launch info key: " + launcher::EchoText(key);
      return false;
    }
    records->emplace_back(key, record.substr(equal + 1));
  }
  return true;
}

// ---- Mutation ----

class Mutator {
 public:
  explicit Mutator(std::vector<std::string> seeds)
      : seeds_(std::move(seeds)), rng_(kSeed), current_(seeds_[0]) {}

  // The next input: the previous one, now and then a fresh seed, with one
  // to four mutations applied.
  const std::string& Next() {
    if (Below(16) == 0 || current_.size() > kMaxInput) {
      current_ = seeds_[Below(seeds_.size())];
    }
    for (size_t n = 1 + Below(4); n > 0; --n) MutateOnce();
    if (current_.size() > kMaxInput) current_.resize(kMaxInput);
    return current_;
  }

 private:
  size_t Below(size_t n) { return n == 0 ? 0 : rng_() % n; }
  char Special() {
    static const char kBytes[] = {'\0', '=', ' ', '\n', '\r',
                                  '\xff', '\t', '\xc3', '\x80', 'a'};
    return kBytes[Below(sizeof(kBytes))];
  }

  void MutateOnce() {
    std::string& s = current_;
    const size_t at = Below(s.size() + 1);  // may be the end
    switch (Below(7)) {
      case 0:  // bit flip
        if (!s.empty()) s[at % s.size()] ^= static_cast<char>(1 << Below(8));
        break;
      case 1:  // insert a byte that the grammars care about
        s.insert(at, 1, Special());
        break;
      case 2:  // insert any byte
        s.insert(at, 1, static_cast<char>(Below(256)));
        break;
      case 3:  // delete a few bytes
        if (at < s.size()) s.erase(at, 1 + Below(8));
        break;
      case 4: {  // splice in a piece of a seed
        const std::string& seed = seeds_[Below(seeds_.size())];
        const size_t from = Below(seed.size());
        s.insert(at, seed.substr(from, 1 + Below(seed.size() - from)));
        break;
      }
      case 5:  // truncate
        s.resize(at);
        break;
      case 6:  // overwrite a byte
        if (!s.empty()) s[at % s.size()] = Special();
        break;
    }
  }

  std::vector<std::string> seeds_;
  std::mt19937 rng_;
  std::string current_;
};

std::string Printable(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) {
    if (c >= 0x20 && c < 0x7f && c != L'\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\u%04x", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out;
}

std::string Printable(const Entries& entries) {
  std::string out;
  for (const auto& kv : entries) {
    out += "  \"" + Printable(kv.first) + "\" -> \"" + Printable(kv.second) +
           "\"\n";
  }
  return out;
}

std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof(hex), "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

void PrintRate(const char* what, int accepted,
               std::chrono::steady_clock::time_point start) {
  const double seconds = std::chrono::duration<double>(
                             std::chrono::steady_clock::now() - start)
                             .count();
  std::printf("%s: %d iterations (%d inputs accepted) in %.2f s\n", what,
              kIterations, accepted, seconds);
}

TEST(ParserFuzzTest, LaunchData) {
  GuardedBuffer buffer;
  ASSERT_TRUE(buffer.guarded());
  Mutator mutator({
      "binary_type=Python\0workspace_name=ws\0symlink_runfiles_enabled=0\0"s,
      "python_bin_path=C:\\py\\python.exe\0use_zip_file=1"s,
      "\0\0a=b=c\0\0\0b=\0"s,
      "name=caf\xc3\xa9 \xe2\x82\xac\0path=C:\\x\0"s,
      "k=1\0k=1\0"s,
      "=x\0abc"s,
  });
  std::mt19937 sizes(kSeed);
  int accepted_count = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kIterations; ++i) {
    const std::string& input = mutator.Next();
    const char* data = buffer.Place(input);
    const int64_t size = static_cast<int64_t>(input.size());

    std::vector<LaunchRecord> records;
    std::wstring error;
    const bool accepted = SplitLaunchData(data, size, &records, &error);
    accepted_count += accepted;
    Records expected_records;
    std::wstring expected_error;
    const bool expected =
        ReferenceSplit(input, &expected_records, &expected_error);
    Records got;
    for (const LaunchRecord& r : records) got.emplace_back(r.key, r.value);
    ASSERT_TRUE(accepted == expected && got == expected_records &&
                error == expected_error)
        << "iteration " << i << ", input \"" << Printable(input) << "\"";

    if (accepted) {
      // The conversion must take any bytes, valid UTF-8 or not.
      LaunchInfo info;
      ASSERT_TRUE(ParseLaunchData(&info, data, size));
      for (const auto& record : expected_records) {
        ASSERT_EQ(info.at(record.first), WideAsCString(record.second))
            << "iteration " << i << ", input \"" << Printable(input) << "\"";
      }
    }
    if (i % 64 == 0) {  // sizes of zero and below read nothing
      records.clear();
      ASSERT_TRUE(SplitLaunchData(data, i % 128 ? -1 : INT64_MIN, &records,
                                  &error));
      ASSERT_TRUE(records.empty());
    }

    // The trailer's length against the size of the file.
    const uint64_t file_sizes[] = {8, 9, 4096, sizes() | (8ull << 32),
                                   UINT64_MAX};
    const uint64_t file_size = file_sizes[sizes() % 5];
    const uint64_t lengths[] = {0, 1, file_size - 8, file_size - 7,
                                uint64_t{1} << 63, UINT64_MAX,
                                sizes() % (file_size - 7)};
    const uint64_t length = lengths[sizes() % 7];
    error.clear();
    const bool fits = length >= 1 && length <= file_size - 8;
    ASSERT_EQ(CheckLaunchDataLength(file_size, length, &error), fits)
        << file_size << " " << length;
    ASSERT_EQ(error.empty(), fits);
  }
  PrintRate("SplitLaunchData", accepted_count, start);
}

TEST(ParserFuzzTest, Manifest) {
  GuardedBuffer buffer;
  ASSERT_TRUE(buffer.guarded());
  Mutator mutator({
      "ws/bin/tool C:\\out\\bin\\tool.exe\r\nws/data/my file C:\\x\n"
      "ws/empty \n",
      " starts with a space\nws/a C:\\a",
      "ws/dup first\nws/dup second\n",
      "\xc3\xbcn\xc3\xaf c\xc3\xb6\x64\xc3\xa9 C:\\\xe6\x97\xa5\n",
      "ws/a C:\\a\r\n\r\n",
      " ws/a\\sb\\nc\\bd C:\\bx y\\n\r\nws/a\\sb z\n \xc3\xbc\\s\xff \\b\n",
      "ws/\xff 1\nws/\xef\xbf\xbd 2\n  C:\\bq\n ws/x\\",
  });
  int accepted_count = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kIterations; ++i) {
    const std::string& input = mutator.Next();
    const char* data = buffer.Place(input);

    // Every key of the whole-file read wanted, through buffers of one to
    // sixteen bytes or the reader's own, in reads of any size: a buffer's
    // end falls anywhere, and a line may fill it.
    const testing::ManifestRead expected = testing::ReferenceManifest(input);
    const size_t buffer_size =
        i % 2 == 0 ? launcher::kManifestBufferSize : 1 + i / 2 % 16;
    const size_t max_read = i % 3 == 0 ? SIZE_MAX : 1 + i / 3 % 7;
    const testing::ManifestRead got = testing::ReadManifestBytes(
        data, input.size(), testing::KeysOf(expected.entries), buffer_size,
        max_read);
    accepted_count += got.ok;
    ASSERT_TRUE(got.ok == expected.ok && got.entries == expected.entries &&
                got.bad_line == expected.bad_line &&
                got.lines == expected.lines &&
                got.lone_carriage_return == expected.lone_carriage_return)
        << "iteration " << i << ", input \"" << Printable(input) << "\"\n"
        << "a buffer of " << buffer_size << " bytes, reads of at most "
        << max_read << " bytes, accepted " << got.ok << ", bad line \""
        << Printable(got.bad_line) << "\", " << got.lines
        << " lines, entries:\n"
        << Printable(got.entries) << "expected " << expected.ok
        << ", bad line \"" << Printable(expected.bad_line) << "\", "
        << expected.lines << " lines, entries:\n"
        << Printable(expected.entries);
  }
  PrintRate("ReadManifest", accepted_count, start);
}

}  // namespace
}  // namespace launcher
}  // namespace kelvo
