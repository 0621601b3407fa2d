# cmake --install: the library, its headers under include/halcyra/ (the entry headers at the
# top, the engine's own folders below them), the halcyra program, the piano's credits, a CMake
# package (lib/cmake/Halcyra) and a pkg-config file (lib/pkgconfig/halcyra.pc).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(HALCYRA_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/halcyra)
target_include_directories(halcyra PUBLIC
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
  $<INSTALL_INTERFACE:${HALCYRA_INSTALL_INCLUDEDIR}>)
install(TARGETS halcyra EXPORT HalcyraTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET halcyra_cli)
  install(TARGETS halcyra_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY src/halcyra/ DESTINATION ${HALCYRA_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/generated/include/halcyra/version.h DESTINATION ${HALCYRA_INSTALL_INCLUDEDIR})
foreach(folder halcyra3 instruments music)
  install(DIRECTORY src/${folder} DESTINATION ${HALCYRA_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
endforeach()
install(FILES assets/piano/CREDITS.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME PIANO-CREDITS.md)

set(HALCYRA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Halcyra)
install(EXPORT HalcyraTargets NAMESPACE Halcyra:: DESTINATION ${HALCYRA_CMAKE_DIR})
configure_package_config_file(cmake/HalcyraConfig.cmake.in ${PROJECT_BINARY_DIR}/HalcyraConfig.cmake
  INSTALL_DESTINATION ${HALCYRA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/HalcyraConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/HalcyraConfig.cmake ${PROJECT_BINARY_DIR}/HalcyraConfigVersion.cmake
  cmake/HalcyraDependencies.cmake DESTINATION ${HALCYRA_CMAKE_DIR})

configure_file(cmake/halcyra.pc.in ${PROJECT_BINARY_DIR}/halcyra.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/halcyra.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
