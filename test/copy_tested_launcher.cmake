# Copies the launcher.exe that the tests run (FROM) to the test tree's bin
# folder (TO) when it has changed; a missing one is an error that says how
# it is made.
if(NOT EXISTS "${FROM}")
  message(FATAL_ERROR "No launcher.exe at ${FROM} for the tests to run: "
    "build it first (for build/release: cmake --preset release && "
    "cmake --build --preset release; scripts/test.sh does this)")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${FROM}" "${TO}"
  RESULT_VARIABLE _failed)
if(_failed)
  message(FATAL_ERROR "Could not copy ${FROM} to ${TO}")
endif()
