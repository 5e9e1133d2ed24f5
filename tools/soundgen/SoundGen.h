#pragma once
// kyv_soundgen: writers of the audio engine's three formats
// (platform/audio/AudioFormats.h), an Ogg Vorbis encoder over libvorbisenc,
// a few synthesised sounds, and the bundled demo sound set. The writers put
// down exactly what they are given (a test that wants a bad file edits the
// description or the bytes); the demo set is deterministic: the same program
// writes the same bytes. Any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/AudioFormats.h"

namespace kyv::soundgen {

using Bytes = std::vector<uint8_t>;

// One wave of a bank to write: interleaved 16-bit samples, stored as PCM16
// or encoded as Ogg Vorbis at vorbisQuality (-0.1 .. 1).
struct WaveSource {
    std::string name;
    audio::WaveCodec codec = audio::WaveCodec::Pcm16;
    uint32_t channels = 1, sampleRate = 44100;
    std::vector<int16_t> samples;
    uint32_t loopStart = 0, loopLength = 0;
    float vorbisQuality = 0.4f;
};

Bytes WriteGlobalSettings(const audio::GlobalSettingsDesc& settings);
// Empty when a Vorbis wave does not encode.
Bytes WriteWaveBank(const std::string& name, const std::vector<WaveSource>& waves);
Bytes WriteSoundBank(const audio::SoundBankDesc& bank);

// One complete Ogg Vorbis stream (serial number fixed); empty on a failure.
Bytes EncodeVorbis(const std::vector<int16_t>& samples, uint32_t channels, uint32_t sampleRate, float quality);

// Mono synthesis at sampleRate, amplitude 0 .. 1 of full scale.
std::vector<int16_t> Sine(float frequency, float seconds, uint32_t sampleRate, float amplitude);
// Deterministic white noise from seed.
std::vector<int16_t> Noise(float seconds, uint32_t sampleRate, float amplitude, uint32_t seed);

// The settings the demo set uses: the categories Default, Music, movies,
// Voiceover, UI and UI_Music, the global variables SpeedOfSound (343.5) and
// ReverbMix (0 .. 100), and the cue variables SoundVolume (0 .. 2), Pitch
// and DopplerPitchScalar (factors), Distance and OrientationAngle.
audio::GlobalSettingsDesc DemoGlobalSettings();

// Writes the demo set under dataFolder: sounds/Win/boulderwagon_sounds.xgs,
// sounds/common.xwb and .xsb (in memory: logo_chime, engine_hum, impact,
// wind_loop, the UI's click and focus, then the vehicles' cues: the engine
// loops engine_idle, engine_1500, engine_3000 and engine_5000, horn, alarm,
// brake_squeal, boost_start, boost_loop (a loop), boost_stop,
// suspension_thump, exhaust_pop, paralyze (a loop), water_splash,
// skid_gravel and scrape_metal (loops), then the gameplay objects' cues:
// bonus_pickup, bonus_land and flag_wind (a loop), then rain_loop (a loop)), sounds/music.xwb and
// .xsb (streamed: music_a, music_b) and sounds/notify.xwb and .xsb (in
// memory, the gameplay notifications' tones: notify_count, notify_go,
// notify_good, notify_bad, notify_alert, notify_bonus, notify_tick,
// notify_repair).
// False, with the reason in *error, when a file cannot be written.
bool WriteDemoData(const std::string& dataFolder, std::string* error);

} // namespace kyv::soundgen
