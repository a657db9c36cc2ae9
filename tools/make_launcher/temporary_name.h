// The name of the temporary file that make_launcher writes a copy to before
// renaming it over the output.
#ifndef KELVO_TOOLS_MAKE_LAUNCHER_TEMPORARY_NAME_H_
#define KELVO_TOOLS_MAKE_LAUNCHER_TEMPORARY_NAME_H_

#include <filesystem>

namespace kelvo {
namespace tools {

// How many names are tried before a collision is given up on: each holds 6
// random characters of 36, so a second collision in a row takes a folder
// full of leftovers of killed runs.
constexpr int kTemporaryNameAttempts = 16;

// `path` with ".XXXXXX.tmp" appended, X being random letters and digits: 11
// characters, so that an output name within 11 of the system's limit for a
// name still gets a temporary file beside it.
std::filesystem::path TemporaryNameBeside(const std::filesystem::path& path);

}  // namespace tools
}  // namespace kelvo

#endif  // KELVO_TOOLS_MAKE_LAUNCHER_TEMPORARY_NAME_H_
