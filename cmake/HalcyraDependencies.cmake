# The libraries the engine links, found the same way by its own build and by the installed
# package (HalcyraConfig.cmake), so that an application linking the static library gets them too.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
find_package(pugixml REQUIRED)
if(EMSCRIPTEN)
  # The web build's libsndfile is a static library (tools/web.sh): its FLAC and Ogg codecs link
  # after it.
  pkg_check_modules(SNDFILE_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbis ogg opus)
  set_property(TARGET PkgConfig::SNDFILE APPEND PROPERTY INTERFACE_LINK_LIBRARIES PkgConfig::SNDFILE_CODECS)
  # In a web page the audio device and MIDI input are the page's (an AudioWorklet, Web MIDI),
  # and the engine runs on the page's audio thread alone.
  return()
endif()
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
# MIDI input: RtMidi over the ALSA sequencer and JACK (whose own handlers the input layer quiets).
pkg_check_modules(RTMIDI REQUIRED IMPORTED_TARGET rtmidi)
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
find_package(Threads REQUIRED)
