# Run by cmake --install (see Install.cmake): the engine's headers go under
# <prefix>/include/halcyra/, the entry headers at the top and the engine's folders below them.
# Inside the source tree they include one another from src/ ("halcyra3/elements/Sample.h");
# the installed copies include them from halcyra/ ("halcyra/halcyra3/elements/Sample.h"), so that
# an application's include path holds <prefix>/include alone and no engine folder lands on it.
#
# Given: HALCYRA_SOURCE (the source tree's src/), HALCYRA_STAGE (a folder of the build tree for
# the rewritten copies), HALCYRA_DESTINATION (include/halcyra, relative to the prefix).

set(folders halcyra3 instruments music)
list(JOIN folders "|" alternatives)

function(halcyra_install_header relative)
  file(READ "${HALCYRA_SOURCE}/${relative}" text)
  string(REGEX REPLACE "#include \"(${alternatives})/" "#include \"halcyra/\\1/" text "${text}")
  # The entry folder src/halcyra/ becomes include/halcyra/ itself.
  string(REGEX REPLACE "^halcyra/" "" target "${relative}")
  set(staged "${HALCYRA_STAGE}/${target}")
  # Written only when it changed, so that a second install leaves the files as they were.
  set(previous "")
  if(EXISTS "${staged}")
    file(READ "${staged}" previous)
  endif()
  if(NOT previous STREQUAL text)
    file(WRITE "${staged}" "${text}")
  endif()
  get_filename_component(subfolder "${target}" DIRECTORY)
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${HALCYRA_DESTINATION}/${subfolder}" TYPE FILE FILES "${staged}")
endfunction()

file(GLOB entry RELATIVE "${HALCYRA_SOURCE}" "${HALCYRA_SOURCE}/halcyra/*.h")
set(headers ${entry})
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE found RELATIVE "${HALCYRA_SOURCE}" "${HALCYRA_SOURCE}/${folder}/*.h")
  list(APPEND headers ${found})
endforeach()
foreach(header IN LISTS headers)
  halcyra_install_header("${header}")
endforeach()
