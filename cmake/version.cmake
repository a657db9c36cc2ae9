# The product's name and version, set here and nowhere else: the version
# resource of each shipped Windows executable, `make_launcher --version` (also
# of the host build, tools/host) and the release's archive names read them.
# Not taken from git, so that a tree without its history builds the same
# bytes, and a commit that changes no code leaves the binaries as they were.
set(KELVO_PRODUCT_NAME "kelvo launcher")
set(KELVO_VERSION 0.1.0)

if(NOT KELVO_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "KELVO_VERSION must be MAJOR.MINOR.PATCH: ${KELVO_VERSION}")
endif()
set(KELVO_VERSION_COMMAS
  "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
set(_kelvo_version_dir ${CMAKE_CURRENT_LIST_DIR})

# kelvo_version_resource(TARGET): gives the Windows executable TARGET a
# version resource (VS_VERSION_INFO: the version as numbers, ProductName and
# ProductVersion), which make_launcher --show reads back from a copy. The
# resource is compiled from its own .rc file beside the target's others.
function(kelvo_version_resource target)
  if(NOT WIN32)
    return()
  endif()
  set(_rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${_kelvo_version_dir}/version.rc.in ${_rc} @ONLY)
  target_sources(${target} PRIVATE ${_rc})
endfunction()
