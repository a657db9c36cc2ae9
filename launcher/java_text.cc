// Pure text work of the Java launcher; no system calls.
#include "launcher/java_text.h"

#include "src/main/cpp/util/strings.h"

namespace kelvo {
namespace launcher {

namespace {

// The white space that the C runtime's number readers skip.
bool IsCSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

bool IsUnreserved(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || IsDigit(c) ||
         c == L'-' || c == L'.' || c == L'_' || c == L'~';
}

void AppendPercentByte(uint32_t byte, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  *out += '%';
  *out += kHex[(byte >> 4) & 0xF];
  *out += kHex[byte & 0xF];
}

bool IsSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

bool ExtractFlagValue(const std::wstring& argument, const char* prefix,
                      std::wstring* value) {
  // The argument's terminating NUL differs from every prefix character, so
  // the comparison stops there for an argument shorter than the prefix.
  const wchar_t* text = argument.c_str();
  size_t begin = 0;
  for (; prefix[begin] != '\0'; ++begin) {
    if (text[begin] != static_cast<wchar_t>(prefix[begin])) return false;
  }
  size_t end = argument.size();
  if (end - begin >= 2 && text[begin] == L'"' && text[end - 1] == L'"') {
    ++begin;
    --end;
  }
  value->assign(argument, begin, end - begin);
  return true;
}

std::vector<std::wstring> SplitAtSeparator(const std::wstring& value,
                                           wchar_t separator) {
  std::vector<std::wstring> pieces;
  size_t start = 0;
  while (start < value.size()) {
    size_t end = value.find(separator, start);
    if (end == std::wstring::npos) end = value.size();
    pieces.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

bool ParseClasspathLimit(const std::wstring& value, int32_t* limit) {
  // The terminating NUL is neither white space, a sign nor a digit, so each
  // step stops at the end of the value.
  const wchar_t* p = value.c_str();
  while (IsCSpace(*p)) ++p;
  const bool negative = *p == L'-';
  if (negative || *p == L'+') ++p;
  if (!IsDigit(*p)) return false;
  // The magnitude of INT32_MIN is one more than that of INT32_MAX.
  const int64_t max_magnitude = negative ? 2147483648LL : 2147483647LL;
  int64_t magnitude = 0;
  for (; IsDigit(*p); ++p) {
    magnitude = magnitude * 10 + (*p - L'0');
    if (magnitude > max_magnitude) return false;
  }
  *limit = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

bool ExceedsClasspathLimit(size_t length, int32_t limit) {
  // Compared as unsigned 64-bit numbers with the limit sign-extended, so a
  // negative limit turns into a number no length reaches.
  return static_cast<uint64_t>(length) >
         static_cast<uint64_t>(static_cast<int64_t>(limit));
}

std::wstring DirectoryClassPathEntry(const std::wstring& relative) {
  if (relative.empty()) return L".\\";
  if (relative.back() == L'\\') return relative;
  return relative + L'\\';
}

std::string EncodeClassPathEntry(const std::wstring& entry) {
  std::string out;
  out.reserve(entry.size());
  for (size_t i = 0; i < entry.size();) {
    const wchar_t c = entry[i];
    if (IsUnreserved(c)) {
      out += static_cast<char>(c);
      ++i;
    } else if (c == L'\\') {
      out += '/';
      ++i;
    } else {
      uint32_t code_point = trune_util::NextCodePoint(entry, &i);
      // A lone surrogate has no UTF-8 form; the system's converters write
      // the replacement character for it as well.
      if (IsSurrogate(code_point)) code_point = 0xFFFD;
      char bytes[4];
      const size_t count = trune_util::EncodeUtf8(code_point, bytes);
      for (size_t k = 0; k < count; ++k) {
        AppendPercentByte(static_cast<unsigned char>(bytes[k]), &out);
      }
    }
  }
  return out;
}

std::string JarManifestBytes(const std::string& class_path_text) {
  // A manifest line holds at most 72 bytes: 71 on the first line, one space
  // and 71 on each continuation line.
  const size_t kPiece = 71;
  std::string out = "Manifest-Version: 1.0\r\n";
  for (size_t start = 0; start < class_path_text.size(); start += kPiece) {
    if (start > 0) out += ' ';
    out.append(class_path_text, start, kPiece);
    out += "\r\n";
  }
  return out;
}

}  // namespace launcher
}  // namespace kelvo
