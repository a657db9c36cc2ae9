// The make_launcher tool's files on POSIX systems.
#include "tools/make_launcher/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "tools/make_launcher/temporary_name.h"

namespace kelvo {
namespace tools {

namespace {

// Owns a file descriptor; closes it on every path out.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int Get() const { return fd_; }
  friend void swap(ScopedFd& a, ScopedFd& b) { std::swap(a.fd_, b.fd_); }
  // Closes now, for the close's own result (a write may fail only there).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

 private:
  int fd_;
};

std::string Failure(const char* what, const std::filesystem::path& path) {
  return std::string("cannot ") + what + " " + DescribePath(path) + ": " +
         std::strerror(errno);
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string DescribePath(const std::filesystem::path& path) {
  return path.string();
}

bool ReadWholeFile(const std::filesystem::path& path, std::string* bytes,
                   std::string* error) {
  ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    *error = Failure("open", path);
    return false;
  }
  std::string read_bytes;
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = read(fd.Get(), buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = Failure("read", path);
      return false;
    }
    if (n == 0) break;
    read_bytes.append(buffer, static_cast<size_t>(n));
  }
  *bytes = std::move(read_bytes);
  return true;
}

bool WriteFileReplacing(const std::filesystem::path& path,
                        const std::string& bytes, std::string* error) {
  // A new name of its own, created exclusively: a name taken (by another
  // run, or left by a killed one) is followed by another.
  std::filesystem::path temporary;
  ScopedFd fd(-1);
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    temporary = TemporaryNameBeside(path);
    // Executable, as the copy is, within the caller's umask.
    ScopedFd created(open(temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0777));
    if (created.Get() >= 0 || errno != EEXIST) {
      swap(fd, created);
      break;
    }
  }
  if (fd.Get() < 0) {
    *error = Failure("create", temporary);
    return false;
  }
  if (!WriteAll(fd.Get(), bytes) || !fd.Close()) {
    *error = Failure("write", temporary);
  } else if (rename(temporary.c_str(), path.c_str()) != 0) {
    *error = Failure("rename the new copy to", path);
  } else {
    return true;
  }
  unlink(temporary.c_str());
  return false;
}

}  // namespace tools
}  // namespace kelvo
