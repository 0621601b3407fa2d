#pragma once

/// @file
/// @brief The one header an application includes to use the engine from C++.
///
/// It brings in what sounding notes takes: the built-in piano or an instrument from a
/// specification document, notes and pitches, the performance list and its block mixer, the
/// player on the default audio device and the engine lock, the live performance that sounds keys
/// as they are pressed, the WAV codec, score readers and the engine's one error type. Everything
/// is in namespace halcyra.
///
/// @code
/// auto piano = halcyra::HalcyraInstrument::builtInPiano();
/// auto performance = std::make_shared<halcyra::ListPerformance>();
/// halcyra::PerformableNote note;
/// note.onset = 0; note.duration = 0.5; note.pitch = halcyra::Pitch(48); // C4
/// if (auto placed = piano->realize(note)) performance->addElement(placed);
/// auto performer = std::make_shared<halcyra::AudioPerformer>(performance, halcyra::AudioDescriptor());
/// halcyra::AudioPlayer player;
/// player.play(performer);
/// @endcode

#include "halcyra/MidiFileReader.h"
#include "halcyra/ScorePerformance.h"
#include "halcyra/ScoreReader.h"
#include "halcyra/version.h"
#include "halcyra3/elements/AudioDescriptor.h"
#include "halcyra3/elements/Sample.h"
#include "halcyra3/formats/WaveFile.h"
#include "halcyra3/live/LivePerformance.h"
#include "halcyra3/output/AudioPlayer.h"
#include "halcyra3/practice/PracticeListener.h"
#include "halcyra3/practice/TimingFeedback.h"
#include "halcyra3/practice/WaitMode.h"
#include "halcyra3/transport/ScoreTransport.h"
#include "halcyra3/performance/AudioPerformer.h"
#include "halcyra3/performance/ListPerformance.h"
#include "halcyra3/performance/PerformableAudioSource.h"
#include "halcyra3/utils/ByteArray.h"
#include "halcyra3/utils/EngineLock.h"
#include "halcyra3/utils/Error.h"
#include "instruments/HalcyraInstrument.h"
#include "instruments/SampledInstrument.h"
#include "music/PerformableNote.h"
#include "music/PerformableNoteArticulation.h"
#include "music/Pitch.h"
