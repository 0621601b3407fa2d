# The API reference, built by Doxygen from the public headers: the halcyra_docs target. With
# HALCYRA_DOCS_WERROR a missing description or a documentation error fails the build (CI).
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  option(HALCYRA_DOCS_WERROR "Fail the API reference on any Doxygen warning" OFF)
  # The front door and the classes an application works with through it.
  set(HALCYRA_DOC_HEADERS
    ${PROJECT_BINARY_DIR}/generated/include/halcyra/version.h)
  foreach(header
      halcyra/halcyra.h halcyra/halcyra_c.h halcyra/halcyra_export.h
      halcyra/MidiFileReader.h halcyra/ScorePerformance.h halcyra/ScoreReader.h
      halcyra3/elements/AudioDescriptor.h halcyra3/elements/Sample.h halcyra3/formats/WaveFile.h halcyra3/output/AudioPlayer.h
      halcyra3/performance/AudioPerformer.h halcyra3/performance/ListPerformance.h
      halcyra3/performance/PerformableAudioSource.h halcyra3/utils/ByteArray.h halcyra3/utils/EngineLock.h halcyra3/utils/Error.h
      instruments/HalcyraInstrument.h instruments/SampledInstrument.h
      music/PerformableNote.h music/PerformableNoteArticulation.h music/Pitch.h)
    list(APPEND HALCYRA_DOC_HEADERS ${PROJECT_SOURCE_DIR}/src/${header})
  endforeach()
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
