# cmake --install: the library, its headers under include/halcyra/ (the entry headers at the
# top, the engine's own folders below them, all included as <halcyra/...> from include/ alone),
# the halcyra program, the piano's credits, a CMake package (lib/cmake/Halcyra) and a pkg-config
# file (lib/pkgconfig/halcyra.pc). Neither package hands a consumer anything of the engine's own
# build: one include directory, no compile definitions.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(HALCYRA_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/halcyra)
target_include_directories(halcyra PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS halcyra EXPORT HalcyraTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET halcyra_cli)
  install(TARGETS halcyra_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(CODE "set(HALCYRA_SOURCE \"${PROJECT_SOURCE_DIR}/src\")
  set(HALCYRA_STAGE \"${PROJECT_BINARY_DIR}/installed-headers\")
  set(HALCYRA_DESTINATION \"${HALCYRA_INSTALL_INCLUDEDIR}\")")
install(SCRIPT cmake/InstallHeaders.cmake)
install(FILES ${PROJECT_BINARY_DIR}/generated/include/halcyra/version.h DESTINATION ${HALCYRA_INSTALL_INCLUDEDIR})
install(FILES assets/piano/CREDITS.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME PIANO-CREDITS.md)

set(HALCYRA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Halcyra)
install(EXPORT HalcyraTargets NAMESPACE Halcyra:: DESTINATION ${HALCYRA_CMAKE_DIR})
configure_package_config_file(cmake/HalcyraConfig.cmake.in ${PROJECT_BINARY_DIR}/HalcyraConfig.cmake
  INSTALL_DESTINATION ${HALCYRA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/HalcyraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/HalcyraConfig.cmake ${PROJECT_BINARY_DIR}/HalcyraConfigVersion.cmake
  cmake/HalcyraDependencies.cmake DESTINATION ${HALCYRA_CMAKE_DIR})

# pkg-config lists the libraries the engine links, not their packages: Requires.private handed
# every consumer their compile flags (RtMidi's -D__UNIX_JACK__ -D__LINUX_ALSA__). A static library
# needs them on every link, so they stand in Libs, and `cc main.c $(pkg-config --cflags --libs
# halcyra)` links; a shared library brings them itself.
set(HALCYRA_PKG_CONFIG_DEPENDENCIES -lpugixml)
foreach(dependency SNDFILE SOXR PORTAUDIO RTMIDI JACK ALSA)
  foreach(directory IN LISTS ${dependency}_LIBRARY_DIRS)
    if(NOT directory IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
      list(APPEND HALCYRA_PKG_CONFIG_DEPENDENCIES -L${directory})
    endif()
  endforeach()
  list(TRANSFORM ${dependency}_LIBRARIES PREPEND -l OUTPUT_VARIABLE libraries)
  list(APPEND HALCYRA_PKG_CONFIG_DEPENDENCIES ${libraries})
endforeach()
list(APPEND HALCYRA_PKG_CONFIG_DEPENDENCIES -lstdc++ -lm -pthread)
list(REMOVE_DUPLICATES HALCYRA_PKG_CONFIG_DEPENDENCIES)
list(JOIN HALCYRA_PKG_CONFIG_DEPENDENCIES " " HALCYRA_PKG_CONFIG_DEPENDENCIES)
# The file finds its prefix from where it lies, so an install with --prefix or DESTDIR is right.
file(RELATIVE_PATH HALCYRA_PKG_CONFIG_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" HALCYRA_PKG_CONFIG_PREFIX "${HALCYRA_PKG_CONFIG_PREFIX}")
if(BUILD_SHARED_LIBS)
  set(HALCYRA_PKG_CONFIG_LIBS "")
  set(HALCYRA_PKG_CONFIG_LIBS_PRIVATE "${HALCYRA_PKG_CONFIG_DEPENDENCIES}")
else()
  set(HALCYRA_PKG_CONFIG_LIBS " ${HALCYRA_PKG_CONFIG_DEPENDENCIES}")
  set(HALCYRA_PKG_CONFIG_LIBS_PRIVATE "")
endif()
configure_file(cmake/halcyra.pc.in ${PROJECT_BINARY_DIR}/halcyra.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/halcyra.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
