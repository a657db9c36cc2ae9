// The runfiles manifest's line grammar, the one definition of what a line
// says, and the byte searches that the reader scans lines with.
//
// A line holds the logical path, one space and the real path. A line that
// begins with a space is escaped: after that space come the logical path and
// the real path, apart at the next space; "\s" stands for a space in the
// logical path, "\n" for a line feed and "\b" for a backslash in both. A
// line's text is its bytes up to its first NUL, as UTF-8: a line that is not
// well-formed UTF-8 is converted whole, as the system's decoder converts it,
// so that paths compare as their UTF-16 text does.
#ifndef KELVO_LAUNCHER_RUNFILES_MANIFEST_LINE_H_
#define KELVO_LAUNCHER_RUNFILES_MANIFEST_LINE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvo {
namespace launcher {

struct ManifestLineParts {
  std::string_view logical_path;
  std::string_view real_path;
};

// The plain form of a line's text: the logical path before `space`, its
// first space, and the real path after it.
inline ManifestLineParts SplitPlainLine(const char* text, size_t size,
                                        size_t space) {
  return {std::string_view(text, space),
          std::string_view(text + space + 1, size - space - 1)};
}

// Splits a line's text (`size` bytes of well-formed UTF-8, no NUL, no line
// end) into its parts, unescaping an escaped line in place. False, with
// nothing written, for a malformed line.
bool SplitManifestLine(char* text, size_t size, ManifestLineParts* parts);

// The text of the line at `line`, `size` bytes without its line end, as the
// grammar reads it: the bytes up to the first NUL in place, or, when they
// are not well-formed UTF-8, their conversion in `*converted`. Ends the
// process when the conversion fails.
void ManifestLineText(char* line, size_t size, std::string* converted,
                      char** text, size_t* text_size);

// The first byte in [p, end) that is below '!' or not ASCII: a byte that may
// end a logical path or a line. Null when none is found before the last few
// bytes, which the search leaves to FindByte.
const char* FindControlOrSpace(const char* p, const char* end);

// The first byte `c` in [p, end), or null.
const char* FindByte(const char* p, const char* end, char c);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_RUNFILES_MANIFEST_LINE_H_
