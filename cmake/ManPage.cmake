# The program's man page, generated from its own help by help2man (Debian `help2man`): the
# description, usage and options of `halcyra --help`, and a COMMANDS section holding the help of
# each command (cmake/ManPageCommands.cmake collects it). Installed to man1.
find_program(HALCYRA_HELP2MAN help2man)
if(NOT HALCYRA_HELP2MAN)
  message(STATUS "help2man not found: no man page for the program (tools/setup.sh installs it)")
  return()
endif()
if(CMAKE_CROSSCOMPILING)
  message(STATUS "Cross-compiling: no man page (help2man runs the program it describes)")
  return()
endif()
include(GNUInstallDirs)
set(HALCYRA_MAN_PAGE ${PROJECT_BINARY_DIR}/halcyra.1)
add_custom_command(
  OUTPUT ${HALCYRA_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:halcyra_cli> -DOUTPUT=${PROJECT_BINARY_DIR}/halcyra-commands.h2m
          -P ${PROJECT_SOURCE_DIR}/cmake/ManPageCommands.cmake
  COMMAND ${HALCYRA_HELP2MAN} --no-info --section=1 --name=renders\ and\ plays\ scores\ with\ a\ sampled\ piano
          --include=${PROJECT_BINARY_DIR}/halcyra-commands.h2m --output=${HALCYRA_MAN_PAGE} $<TARGET_FILE:halcyra_cli>
  DEPENDS halcyra_cli ${PROJECT_SOURCE_DIR}/cmake/ManPageCommands.cmake
  COMMENT "Generating the man page halcyra.1"
  VERBATIM)
add_custom_target(halcyra_man ALL DEPENDS ${HALCYRA_MAN_PAGE})
install(FILES ${HALCYRA_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
