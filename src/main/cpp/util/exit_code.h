// The exit codes with which the path library ends the process.
#ifndef KELVO_SRC_MAIN_CPP_UTIL_EXIT_CODE_H_
#define KELVO_SRC_MAIN_CPP_UTIL_EXIT_CODE_H_

namespace trune_util {

// Exit code of the library's FATAL records.
constexpr int kExitCodeFatal = 36;
// Exit code of a failed level check or string conversion.
constexpr int kExitCodeBadInput = 37;

}  // namespace trune_util

#endif  // KELVO_SRC_MAIN_CPP_UTIL_EXIT_CODE_H_
