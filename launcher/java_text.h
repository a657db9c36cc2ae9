// Pure text work of the Java launcher: flag values, the splitting rule, the
// class path limit and the text of a classpath jar's manifest file.
#ifndef KELVO_LAUNCHER_JAVA_TEXT_H_
#define KELVO_LAUNCHER_JAVA_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {
namespace launcher {

// If `argument` begins with `prefix` (ASCII), stores the rest (one enclosing
// pair of double quotes removed) in `*value` and returns true.
bool ExtractFlagValue(const std::wstring& argument, const char* prefix,
                      std::wstring* value);

// Cuts `value` at every `separator`. Empty pieces between separators and
// before a leading one count; a trailing separator adds no piece, and an
// empty value gives none.
std::vector<std::wstring> SplitAtSeparator(const std::wstring& value,
                                           wchar_t separator);

// Reads a "--classpath_limit=" value: optional leading white space, an
// optional sign, then digits up to the first other character. False when no
// digit stands where the number must begin or the number does not fit in 32
// signed bits.
bool ParseClasspathLimit(const std::wstring& value, int32_t* limit);

// True when a class path string of `length` code units is too long for
// `limit`; a negative limit is never exceeded.
bool ExceedsClasspathLimit(size_t length, int32_t limit);

// A relative class path entry that names a directory, in the form that the
// JVM reads as one: ending in a backslash (written "/"), added unless it is
// there, and ".\" for the jar's own directory, whose relative form is empty.
// Without it, the JVM takes the entry for a jar.
std::wstring DirectoryClassPathEntry(const std::wstring& relative);

// A class path entry as the Class-Path attribute writes it: letters, digits
// and "-._~" as they are, a backslash as "/", every other ASCII character as
// "%XX", and every other character as the "%XX" bytes of its UTF-8 form, so
// that the text stays ASCII.
std::string EncodeClassPathEntry(const std::wstring& entry);

// The bytes of a jar manifest file: "Manifest-Version: 1.0", then the
// Class-Path text in pieces of 71 characters, each after the first preceded
// by one space; every line ends in CR LF.
std::string JarManifestBytes(const std::string& class_path_text);

}  // namespace launcher
}  // namespace kelvo

#endif  // KELVO_LAUNCHER_JAVA_TEXT_H_
