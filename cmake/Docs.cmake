# The API reference, built by Doxygen from the public headers: the halcyra_docs target. With
# HALCYRA_DOCS_WERROR a missing description or a documentation error fails the build (CI).
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  option(HALCYRA_DOCS_WERROR "Fail the API reference on any Doxygen warning" OFF)
  # The front door, the classes an application works with through it, and the contracts and
  # classes those hand out or take: the sources and filters of a note's chain, the outputs, the
  # live performance, the lesson player's transport and the practice with the pianist (wait mode,
  # timing). The DSP kernel and the engine's internals stay out.
  set(HALCYRA_DOC_HEADERS
    ${PROJECT_BINARY_DIR}/generated/include/halcyra/version.h)
  foreach(header
      halcyra/halcyra.h halcyra/halcyra_c.h halcyra/halcyra_export.h
      halcyra/MidiFileReader.h halcyra/RealizingPerformance.h halcyra/ScorePerformance.h halcyra/ScoreReader.h
      halcyra3/elements/AudioDescriptor.h halcyra3/elements/Sample.h halcyra3/formats/WaveFile.h halcyra3/output/AudioPlayer.h
      halcyra3/performance/AudioPerformer.h halcyra3/performance/ListPerformance.h
      halcyra3/performance/PerformableAudioSource.h halcyra3/utils/ByteArray.h halcyra3/utils/EngineLock.h halcyra3/utils/Error.h
      instruments/HalcyraInstrument.h instruments/SampledInstrument.h
      music/PerformableNote.h music/PerformableNoteArticulation.h music/Pitch.h music/Temperament.h music/Tuning.h
      halcyra3/elements/IAudioSource.h halcyra3/elements/IAudioFilter.h halcyra3/elements/IDirectAccessSource.h
      halcyra3/elements/IRandomAccessSource.h
      halcyra3/sources/AbstractSource.h halcyra3/filters/AbstractFilter.h halcyra3/filters/AttackFilter.h
      halcyra3/filters/CacheFilter.h halcyra3/filters/DecayFilter.h halcyra3/filters/FadeOutFilter.h
      halcyra3/filters/GainFilter.h
      instruments/SamplerSource.h instruments/SamplePitchRange.h instruments/SampleVelocityRange.h
      halcyra3/performance/IPerformance.h
      halcyra3/modulation/IPerformableModulation.h halcyra3/modulation/IModulationData.h halcyra3/modulation/Mod.h
      halcyra3/output/IAudioOutput.h halcyra3/output/IOutputChannel.h halcyra3/output/IDynamicSound.h
      halcyra3/output/AudioSampleHandler.h halcyra3/output/SampleDataRequest.h
      halcyra3/output/PortAudioOutput.h halcyra3/output/PortAudioDevices.h
      halcyra3/utils/IClock.h halcyra3/utils/ITimer.h halcyra3/utils/EventDispatcher.h
      halcyra3/live/EventTime.h halcyra3/live/LivePerformance.h halcyra3/live/LiveStatus.h
      halcyra3/transport/ScoreTransport.h halcyra3/transport/TransportStatus.h halcyra3/transport/MusicalScore.h
      halcyra3/transport/TempoMap.h halcyra3/transport/MeterMap.h halcyra3/transport/IScoreGate.h
      halcyra3/practice/WaitMode.h halcyra3/practice/TimingFeedback.h halcyra3/practice/TimingMatcher.h
      halcyra3/practice/TimingEvent.h halcyra3/practice/TimingSummary.h halcyra3/practice/PracticeNote.h
      halcyra3/practice/PracticeListener.h halcyra3/input/IMidiListener.h)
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
