// Reading a real file: from its start to its end, at offsets, and past its
// end; a file that others hold open for writing and deleting.
#include <string>

#include "gtest/gtest.h"
#include "launcher/util/file_reader.h"
#include "launcher/util/file_system.h"
#include "src/main/cpp/util/scoped_handle.h"
#include "src/main/cpp/util/windows_api.h"
#include "test/support/test_support.h"

namespace kelvo {
namespace launcher {
namespace {

using testing::TempDir;

// Reads a ten-byte file through two readers, one sequential and one at given offsets, while
// another handle with write and delete access stays open on it. The sequential reader keeps its
// position between calls and reports the end as a successful read of zero bytes. The reader at
// offsets delivers the full count or fails with ERROR_HANDLE_EOF. A second test requires a missing
// file to fail at opening, with the system's error code still readable.
TEST(FileReaderTest, ReadsFromTheStartAndAtOffsets) {
  TempDir dir;
  const std::wstring path = dir.Sub(L"data.bin");
  const std::string bytes = "0123456789";
  ASSERT_TRUE(testing::WriteFileBytes(path, bytes));
  const std::wstring absolute = ToAbsoluteWindowsPathOrExit(path.c_str());
  // Another process may write and delete the file while it is read.
  trune_util::AutoHandle writer(CreateFileW(
      absolute.c_str(), GENERIC_WRITE | DELETE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(writer.IsValid());

  FileReader from_start;
  // The writer was opened first and is closed last, so this succeeds only if the reader shares
  // writing and deleting.
  ASSERT_TRUE(from_start.Open(absolute, FileReader::Access::kFromStart));
  int64_t size = 0;
  ASSERT_TRUE(from_start.Size(&size));
  EXPECT_EQ(size, 10);
  char buffer[16] = {};
  size_t read = 0;
  ASSERT_TRUE(from_start.Read(buffer, 4, &read));
  EXPECT_EQ(std::string(buffer, read), "0123");
  // Sixteen bytes are asked for with six left: a short read succeeds and read tells its length.
  ASSERT_TRUE(from_start.Read(buffer, sizeof(buffer), &read));
  EXPECT_EQ(std::string(buffer, read), "456789");
  ASSERT_TRUE(from_start.Read(buffer, sizeof(buffer), &read));
  EXPECT_EQ(read, 0u);  // the end

  FileReader at_offsets;
  ASSERT_TRUE(at_offsets.Open(absolute, FileReader::Access::kAtOffsets));
  // The cases share one reader, and offset 0 after 7 shows that it can go back. At offset 10, the
  // size, a count of 0 succeeds, while 8 + 3 = 11 is past the end and fails.
  const struct {
    const char* name;
    uint64_t offset, count;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"the last bytes", 7, 3, true, "789"},
      {"the first bytes, after the last", 0, 2, true, "01"},
      {"nothing", 10, 0, true, ""},
      {"one byte past the end", 8, 3, false, ""},
      {"past the end", 10, 1, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the error so that a code left by an earlier case cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(at_offsets.ReadExactlyAt(c.offset, buffer, c.count), c.ok);
    if (c.ok) {
      EXPECT_EQ(std::string(buffer, c.count), c.bytes);
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));
    }
  }
}

TEST(FileReaderTest, MissingFileDoesNotOpen) {
  TempDir dir;
  FileReader file;
  const std::wstring missing = dir.Sub(L"missing.bin");
  EXPECT_FALSE(file.Open(ToAbsoluteWindowsPathOrExit(missing.c_str()),
                         FileReader::Access::kFromStart));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace launcher
}  // namespace kelvo
