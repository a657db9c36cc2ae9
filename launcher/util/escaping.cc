// Argument escaping for the child command lines. Pure string work.
#include "launcher/util/escaping.h"

#include <string>

namespace kelvo {
namespace launcher {

std::wstring EscapeBashArgument(const std::wstring& argument) {
  if (argument.empty()) return L"\"\"";
  // The Bash launcher applies this twice (to each word and to the whole
  // command), which is why every backslash is doubled, wherever it stands.
  bool has_space = argument.find(L' ') != std::wstring::npos;
  std::wstring escaped;
  escaped.reserve(argument.size() + 2);
  if (has_space) escaped.push_back(L'"');
  for (wchar_t c : argument) {
    if (c == L'"') {
      escaped += L"\\\"";
    } else if (c == L'\\') {
      escaped += L"\\\\";
    } else {
      escaped.push_back(c);
    }
  }
  if (has_space) escaped.push_back(L'"');
  return escaped;
}

std::wstring EscapeWindowsArgument(const std::wstring& argument) {
  if (argument.empty()) return L"\"\"";
  // Space and tab separate arguments for the child's parser (an unquoted tab
  // splits the argument, and a lone one vanishes). Line feed and vertical tab
  // are quoted as well, for parsers that split at any white space.
  if (argument.find_first_of(L" \"\t\n\v") == std::wstring::npos) {
    return argument;
  }
  const size_t size = argument.size();
  std::wstring escaped;
  escaped.reserve(size + 2);
  escaped.push_back(L'"');
  size_t i = 0;
  while (i < size) {
    wchar_t c = argument[i];
    if (c == L'"') {
      escaped += L"\\\"";
      ++i;
    } else if (c == L'\\') {
      // Backslashes are literal unless a quote or the closing quote follows
      // them; then each one is doubled.
      size_t end = argument.find_first_not_of(L'\\', i);
      if (end == std::wstring::npos) end = size;
      size_t count = end - i;
      if (end < size && argument[end] == L'"') {
        escaped.append(2 * count + 1, L'\\');
        escaped.push_back(L'"');
        i = end + 1;
      } else if (end == size) {
        escaped.append(2 * count, L'\\');
        i = end;
      } else {
        escaped.append(count, L'\\');
        i = end;
      }
    } else {
      size_t end = argument.find_first_of(L"\"\\", i);
      if (end == std::wstring::npos) end = size;
      escaped.append(argument, i, end - i);
      i = end;
    }
  }
  escaped.push_back(L'"');
  return escaped;
}

}  // namespace launcher
}  // namespace kelvo
