# The API reference, built by Doxygen from the public headers: the halcyra_docs target. With
# HALCYRA_DOCS_WERROR a missing description or a documentation error fails the build (CI).
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  option(HALCYRA_DOCS_WERROR "Fail the API reference on any Doxygen warning" OFF)
  set(HALCYRA_DOC_HEADERS
    ${PROJECT_SOURCE_DIR}/src/halcyra/halcyra.h
    ${PROJECT_SOURCE_DIR}/src/halcyra/halcyra_c.h
    ${PROJECT_SOURCE_DIR}/src/halcyra/halcyra_export.h
    ${PROJECT_BINARY_DIR}/generated/include/halcyra/version.h)
  list(JOIN HALCYRA_DOC_HEADERS " " HALCYRA_DOC_INPUT)
  set(HALCYRA_DOC_WARN_AS_ERROR NO)
  if(HALCYRA_DOCS_WERROR)
    set(HALCYRA_DOC_WARN_AS_ERROR FAIL_ON_WARNINGS)
  endif()
  configure_file(docs/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile @ONLY)
  add_custom_target(halcyra_docs
    COMMAND Doxygen::doxygen ${PROJECT_BINARY_DIR}/Doxyfile
    DEPENDS ${HALCYRA_DOC_HEADERS} ${PROJECT_SOURCE_DIR}/docs/Doxyfile.in
    COMMENT "Building the API reference in ${PROJECT_BINARY_DIR}/docs/html"
    VERBATIM)
endif()
