// The audio formats: the generator's files read back as written, the demo
// set loads and plays, and damaged files are refused with one ERROR naming
// them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "AudioTestSupport.h"
#include "platform/audio/AudioFormats.h"

namespace {

using namespace kyv;
using namespace kyv::audio;
using soundgen::Bytes;

// Writes the lowest byte first, so 5000 (0x1388) becomes 88 13 00 00 whatever the host's byte
// order. at() throws on an offset past the end, so a wrong offset fails the test instead of
// writing outside the file.
void PutU32(Bytes& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(offset + i) = uint8_t(value >> (8 * i));
}
// The bit pattern is copied, not converted, so a NaN or a negative value arrives in the file
// unchanged.
void PutF32(Bytes& bytes, size_t offset, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    PutU32(bytes, offset, bits);
}

// A Vorbis wave, a looping PCM wave and a stereo PCM wave.
std::vector<soundgen::WaveSource> FormatTestWaves() {
    // The order matters to the damage cases: they patch entry 0 as the Vorbis wave and entry 1 as
    // the looping PCM wave.
    std::vector<soundgen::WaveSource> waves = {test::ToneWave("sung", 880.0f, 0.5f, WaveCodec::Vorbis),
                                               test::ToneWave("plain", 440.0f, 0.25f)};
    waves[1].loopStart = 100;
    waves[1].loopLength = 1000;
    soundgen::WaveSource stereo = test::ToneWave("wide", 300.0f, 0.1f);
    std::vector<int16_t> both;
    // Each mono sample becomes a left and right pair of opposite sign, so swapped or merged
    // channels wouldn't compare equal. The frame count stays the same while the sample count
    // doubles.
    for (int16_t s : stereo.samples) both.insert(both.end(), {s, int16_t(-s)});
    stereo.samples = both;
    stereo.channels = 2;
    waves.push_back(stereo);
    return waves;
}

// The damage offsets are worked out from this bank: two wave bank names, then a first cue with two
// variations and a three-point curve on Distance. Changing any of these moves the fields those
// cases patch.
SoundBankDesc FormatTestSoundBank() {
    SoundBankDesc bank;
    bank.name = "formats";
    bank.waveBanks = {"waves", "other"};
    CueDesc cue = test::TestCue("full", "Music", 2);
    cue.volumeDb = -3.0f;
    cue.pitch = 1.5f;
    cue.loop = true;
    cue.releaseTime = 0.75f;
    cue.variationMode = VariationMode::Random;
    // Wave 7 of the bank "other" exists nowhere in the test. Reading a sound bank checks that the
    // bank index is within its own list but doesn't look for the wave.
    cue.variations.push_back({1, 7});
    cue.curves = {{"Distance", CurveTarget::VolumeDb, {{0.0f, 0.0f}, {10.0f, -6.0f}, {50.0f, -40.0f}}},
                  {"OrientationAngle", CurveTarget::Pitch, {{0.0f, 1.0f}, {180.0f, 0.5f}}}};
    bank.cues = {cue, test::TestCue("bare", "Default", 0)};
    return bank;
}

// Each format is written from a description, read back and compared field by field, with values
// that are easy to tell apart. No engine is involved, so this covers the readers and the decoder
// alone.
TEST(AudioFormats, TheGeneratorsFilesReadBackAsWritten) {
    test::AudioLogCapture log;
    GlobalSettingsDesc settings = soundgen::DemoGlobalSettings();
    settings.reverb.decayTime = 2.5f;
    const Bytes settingsBytes = soundgen::WriteGlobalSettings(settings);
    GlobalSettingsDesc settingsBack;
    ASSERT_TRUE(ReadGlobalSettings(settingsBytes.data(), settingsBytes.size(), "s.xgs", &settingsBack));
    ASSERT_EQ(settingsBack.categories.size(), 6u);
    EXPECT_EQ(settingsBack.categories[5].name, "UI_Music");
    ASSERT_EQ(settingsBack.variables.size(), settings.variables.size());
    for (size_t i = 0; i < settings.variables.size(); ++i) {
        EXPECT_EQ(settingsBack.variables[i].name, settings.variables[i].name);
        EXPECT_EQ(settingsBack.variables[i].scope, settings.variables[i].scope);
        EXPECT_EQ(settingsBack.variables[i].max, settings.variables[i].max);
    }
    EXPECT_EQ(settingsBack.reverb.decayTime, 2.5f);

    const std::vector<soundgen::WaveSource> waves = FormatTestWaves();
    const Bytes waveBytes = soundgen::WriteWaveBank("waves", waves);
    WaveBankDesc bank;
    ASSERT_TRUE(ReadWaveBank(waveBytes.data(), waveBytes.size(), waveBytes.size(), "w.xwb", &bank));
    EXPECT_EQ(bank.name, "waves");
    ASSERT_EQ(bank.waves.size(), waves.size());
    for (size_t i = 0; i < waves.size(); ++i) {
        SCOPED_TRACE(waves[i].name);
        const WaveDesc& w = bank.waves[i];
        EXPECT_EQ(w.name, waves[i].name);
        EXPECT_EQ(w.codec, waves[i].codec);
        EXPECT_EQ(w.channels, waves[i].channels);
        // Samples count both channels and frames don't: the stereo wave of 0.1 s has 8820 samples
        // but 4410 frames at 44100 Hz.
        EXPECT_EQ(w.frameCount, waves[i].samples.size() / waves[i].channels);
        EXPECT_EQ(w.loopStart, waves[i].loopStart);
        EXPECT_EQ(w.loopLength, waves[i].loopLength);
        std::vector<int16_t> decoded;
        ASSERT_TRUE(DecodeWholeWave(w, waveBytes.data(), waveBytes.size(), "w.xwb", &decoded));
        // This has to be fatal, because the loop below indexes both arrays by the decoded size.
        ASSERT_EQ(decoded.size(), waves[i].samples.size());
        // PCM exactly; Vorbis within its coding noise (30 dB under the tone).
        double error = 0.0, signal = 0.0;
        for (size_t k = 0; k < decoded.size(); ++k) {
            const double d = double(decoded[k]) - waves[i].samples[k];
            error += d * d;
            signal += double(waves[i].samples[k]) * waves[i].samples[k];
        }
        // A sum of squares is 0 only if no sample differs, so PCM is compared exactly. For Vorbis,
        // an error energy of 1e-3 of the signal's is the 30 dB.
        if (w.codec == WaveCodec::Pcm16) EXPECT_EQ(error, 0.0);
        else EXPECT_LT(error, signal * 1e-3);
    }

    const SoundBankDesc sounds = FormatTestSoundBank();
    const Bytes soundBytes = soundgen::WriteSoundBank(sounds);
    SoundBankDesc back;
    ASSERT_TRUE(ReadSoundBank(soundBytes.data(), soundBytes.size(), "s.xsb", &back));
    EXPECT_EQ(back.waveBanks, sounds.waveBanks);
    ASSERT_EQ(back.cues.size(), 2u);
    const CueDesc& full = back.cues[0];
    EXPECT_EQ(full.category, "Music");
    EXPECT_EQ(full.volumeDb, -3.0f);
    EXPECT_EQ(full.pitch, 1.5f);
    EXPECT_TRUE(full.loop);
    EXPECT_EQ(full.releaseTime, 0.75f);
    EXPECT_EQ(full.variationMode, VariationMode::Random);
    ASSERT_EQ(full.variations.size(), 2u);
    EXPECT_EQ(full.variations[1].waveBank, 1u);
    EXPECT_EQ(full.variations[1].wave, 7u);
    ASSERT_EQ(full.curves.size(), 2u);
    EXPECT_EQ(full.curves[1].variable, "OrientationAngle");
    EXPECT_EQ(full.curves[0].points.size(), 3u);
    // Linear between the neighbouring points: 30 lies halfway from 10 to 50, so the value is
    // halfway from -6 to -40, which is -23. Outside the points the curve holds its end values and
    // doesn't extrapolate, as the next two checks show.
    EXPECT_FLOAT_EQ(full.curves[0].Evaluate(30.0f), -23.0f);
    EXPECT_FLOAT_EQ(full.curves[0].Evaluate(-5.0f), 0.0f);
    EXPECT_FLOAT_EQ(full.curves[0].Evaluate(99.0f), -40.0f);
    EXPECT_TRUE(back.cues[1].curves.empty());
    EXPECT_TRUE(test::AudioMessages().empty());

    // The generator is deterministic: the Vorbis encoder included.
    EXPECT_EQ(soundgen::WriteWaveBank("waves", FormatTestWaves()), waveBytes);
}

TEST(AudioFormats, TheDemoSetLoadsAndTheLogoChimeSoundsAt660Hz) {
    test::AudioLogCapture log;
    test::AudioTempFolder folder;
    std::string error;
    ASSERT_TRUE(soundgen::WriteDemoData(folder.Path(), &error)) << error;
    test::AudioLoopback loopback;
    ASSERT_TRUE(loopback.Open());
    AudioEngine& engine = loopback.Engine();
    // A file that can't be opened gives empty bytes here, which shows up as a failed read or
    // create below. Binary mode keeps line-end bytes from being translated.
    auto read = [&](const char* name) {
        std::ifstream file(folder.Path() + "/sounds/" + name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(file), {});
    };
    // The loopback engine was given the same settings; these must read too.
    GlobalSettingsDesc settings;
    const Bytes settingsBytes = read("Win/boulderwagon_sounds.xgs");
    ASSERT_TRUE(ReadGlobalSettings(settingsBytes.data(), settingsBytes.size(), "demo.xgs", &settings));
    for (const char* category : {"Default", "Music", "movies", "Voiceover", "UI", "UI_Music"})
        EXPECT_NE(engine.GetCategory(category), kInvalidIndex) << category;

    const Bytes commonWaves = read("common.xwb");
    ASSERT_NE(engine.CreateInMemoryWaveBank(commonWaves.data(), commonWaves.size(), "common.xwb"), nullptr);
    // The music waves go in by path and stream from the temporary folder, so the folder has to
    // last as long as cues are played from it.
    ASSERT_NE(engine.CreateStreamingWaveBank((folder.Path() + "/sounds/music.xwb").c_str()), nullptr);
    const Bytes notifyWaves = read("notify.xwb");
    ASSERT_NE(engine.CreateInMemoryWaveBank(notifyWaves.data(), notifyWaves.size(), "notify.xwb"), nullptr);
    const Bytes commonCues = read("common.xsb"), musicCues = read("music.xsb"), notifyCues = read("notify.xsb");
    AudioSoundBank* common = engine.CreateSoundBank(commonCues.data(), commonCues.size(), "common.xsb");
    AudioSoundBank* music = engine.CreateSoundBank(musicCues.data(), musicCues.size(), "music.xsb");
    AudioSoundBank* notify = engine.CreateSoundBank(notifyCues.data(), notifyCues.size(), "notify.xsb");
    ASSERT_TRUE(common && music && notify);
    std::vector<std::string> names;
    for (AudioSoundBank* bank : {common, music, notify})
        for (uint32_t i = 0; i < bank->GetCueCount(); ++i) names.push_back(bank->GetCueName(i));
    // The list pins the order as well as the names, since cues are prepared by index.
    EXPECT_EQ(names, (std::vector<std::string>{"logo_chime", "engine_hum", "impact", "wind_loop", "click", "focus",
                                               "engine_idle", "engine_1500", "engine_3000", "engine_5000", "horn", "alarm",
                                               "brake_squeal", "boost_start", "boost_loop", "boost_stop",
                                               "suspension_thump", "exhaust_pop", "paralyze", "water_splash",
                                               "skid_gravel", "scrape_metal", "bonus_pickup", "bonus_land",
                                               "flag_wind", "rain_loop", "music_a", "music_b", "notify_count",
                                               "notify_go", "notify_good", "notify_bad", "notify_alert",
                                               "notify_bonus", "notify_tick", "notify_repair"}));

    // Every cue plays and is heard.
    for (AudioSoundBank* bank : {common, music, notify}) {
        for (uint32_t i = 0; i < bank->GetCueCount(); ++i) {
            SCOPED_TRACE(bank->GetCueName(i));
            AudioCue* cue = engine.PrepareCue(bank, i);
            ASSERT_TRUE(cue && cue->Play());
            test::StereoBuffer out = loopback.Render(0.3);
            EXPECT_GT(out.Rms(0), 0.005);
            if (i == 0 && bank == common) {
                // Only the first cue of the common bank is measured. 0.3 s has been rendered
                // already, so this looks at the chime from 0.3 to 0.8 s.
                const test::StereoBuffer chime = loopback.Render(0.5);
                EXPECT_NEAR(chime.Frequency(), 660.0, 3.0);
            }
            // The loops are still heard past their length (the vehicles'
            // are one second long, the flag's wind two, the rain three).
            const std::string name = bank->GetCueName(i);
            const struct {
                const char* name;
                double seconds;
            } loops[] = {{"engine_idle", 1.0},  {"engine_1500", 1.0}, {"engine_3000", 1.0},
                         {"engine_5000", 1.0},  {"boost_loop", 1.0},  {"paralyze", 1.0},
                         {"skid_gravel", 1.0},  {"scrape_metal", 1.0}, {"flag_wind", 2.0},
                         {"rain_loop", 3.0}};
            for (const auto& loop : loops) {
                if (name != loop.name) continue;
                // With the 0.3 s already rendered, this passes the end of the wave: engine_idle is
                // then measured from 1.3 to 1.5 s and rain_loop from 3.3 to 3.5 s, where a cue
                // that didn't loop would be silent.
                loopback.Render(loop.seconds);
                EXPECT_GT(loopback.Render(0.2).Rms(0), 0.005) << "loops";
            }
            // Destroyed before the next cue starts, so that a loop can't make a silent cue pass.
            engine.DestroyCue(cue);
        }
    }
    EXPECT_TRUE(test::AudioMessages().empty());
}

// Selects both the intact file a case starts from and the engine call that has to refuse it.
enum class Kind { Settings, Waves, Sounds };

// One way to spoil a file: the function edits a copy of the intact bytes in place, and the text
// must appear in the message, so a refusal for some other reason fails the case.
struct Damage {
    const char* what;
    Kind kind;
    std::function<void(Bytes&)> damage;
    const char* expected; // part of the ERROR
};

// Offsets in the files of the fixture: settings (categories from 12, 36
// bytes each), the wave bank (entries from 44, 64 bytes each) and the sound
// bank (wave bank names from 44; the cue count at 108; the first cue at 112).
constexpr size_t kFirstEntry = kWaveBankHeaderSize;
// The two 32-byte wave bank names take bytes 44 to 107 and the cue count 108 to 111. Another wave
// bank in the fixture would move this by kNameSize.
constexpr size_t kFirstCue = 112;

TEST(AudioFormats, DamagedFilesAreRefusedWithOneErrorNamingThem) {
    // Offsets add up field by field. For the curve point: two names of the cue, seven 4-byte
    // fields, 16 bytes for two variations, the curve's variable name, 8 bytes of curve fields and
    // the first point's 8 bytes lead to the second point's x; -1 there lies before the first
    // point's 0. The counts are picked to reach different checks: 5000 waves break the count
    // limit, while 3000 pass it but need a table of 192000 bytes, more than the file holds.
    const Damage cases[] = {
        {"settings: another magic", Kind::Settings, [](Bytes& b) { b[0] = 'X'; }, "magic"},
        {"settings: another version", Kind::Settings, [](Bytes& b) { PutU32(b, 4, 2); }, "version 2"},
        {"settings: cut short", Kind::Settings, [](Bytes& b) { b.resize(b.size() - 3); }, "ends at byte"},
        {"settings: no category", Kind::Settings, [](Bytes& b) { PutU32(b, 8, 0); }, "category count 0"},
        {"settings: 65 categories", Kind::Settings, [](Bytes& b) { PutU32(b, 8, 65); }, "category count 65"},
        {"settings: a name without NUL", Kind::Settings, [](Bytes& b) { std::memset(&b[12], 'a', kNameSize); },
         "no terminating NUL"},
        {"settings: a NaN volume", Kind::Settings, [](Bytes& b) { PutF32(b, 44, std::nanf("")); }, "category volume"},
        {"settings: a category twice", Kind::Settings, [](Bytes& b) { std::memcpy(&b[48], &b[12], 36); },
         "appears twice"},
        {"settings: trailing bytes", Kind::Settings, [](Bytes& b) { b.push_back(0); }, "follow the reverb"},
        {"settings: a variable starting past its maximum", Kind::Settings,
         [](Bytes& b) { PutF32(b, 12 + 6 * 36 + 4 + kNameSize + 4, 5e6f); }, "starts at"},
        {"waves: 5000 waves", Kind::Waves, [](Bytes& b) { PutU32(b, 40, 5000); }, "wave count 5000"},
        {"waves: the table past the end", Kind::Waves, [](Bytes& b) { PutU32(b, 40, 3000); }, "past the file"},
        {"waves: 3 channels", Kind::Waves, [](Bytes& b) { PutU32(b, kFirstEntry + 36, 3); }, "channel count 3"},
        {"waves: a frame count past the limit", Kind::Waves,
         [](Bytes& b) { PutU32(b, kFirstEntry + 44, 0x7FFFFFFF); }, "frame count"},
        {"waves: a loop past the end", Kind::Waves,
         [](Bytes& b) { PutU32(b, kFirstEntry + kWaveEntrySize + 52, 20000); }, "loops"},
        {"waves: data past the end", Kind::Waves, [](Bytes& b) { PutU32(b, kFirstEntry + 56, 0x7FFFFFF0); },
         "lies outside"},
        {"waves: data inside the table", Kind::Waves, [](Bytes& b) { PutU32(b, kFirstEntry + 56, 8); },
         "lies outside"},
        {"waves: PCM of the wrong length", Kind::Waves,
         [](Bytes& b) { PutU32(b, kFirstEntry + kWaveEntrySize + 60, 6); }, "bytes of PCM"},
        {"waves: Vorbis that is not", Kind::Waves,
         [](Bytes& b) {
             // The wave's data offset is read from its own entry, so the damage hits the encoded
             // data and leaves the header and table valid. That is why the streaming bank below
             // still opens.
             uint32_t offset = 0;
             std::memcpy(&offset, &b[kFirstEntry + 56], 4);
             std::memset(&b[offset], 0x55, 64);
         },
         "not an Ogg Vorbis stream"},
        {"waves: Vorbis with fewer frames than claimed", Kind::Waves,
         [](Bytes& b) { PutU32(b, kFirstEntry + 44, 30000); }, "decodes to 22050 frames"},
        {"waves: Vorbis with more frames than claimed", Kind::Waves,
         [](Bytes& b) { PutU32(b, kFirstEntry + 44, 20000); }, "more than its 20000 frames"},
        {"waves: Vorbis at another rate", Kind::Waves, [](Bytes& b) { PutU32(b, kFirstEntry + 40, 22050); },
         "decodes as 1 channels at 44100 Hz"},
        {"sounds: more cues than fit", Kind::Sounds, [](Bytes& b) { PutU32(b, 108, 4000); }, "cannot fit"},
        {"sounds: a variation of a third wave bank", Kind::Sounds,
         [](Bytes& b) { PutU32(b, kFirstCue + 2 * kNameSize + 7 * 4, 2); }, "variation's wave bank 2"},
        {"sounds: a pitch of 0", Kind::Sounds, [](Bytes& b) { PutF32(b, kFirstCue + 2 * kNameSize + 4, 0.0f); },
         "pitch"},
        {"sounds: curve points out of order", Kind::Sounds,
         [](Bytes& b) { PutF32(b, kFirstCue + 2 * kNameSize + 7 * 4 + 16 + kNameSize + 8 + 8, -1.0f); },
         "has x -1"},
        {"sounds: an unknown category", Kind::Sounds, [](Bytes& b) { std::memcpy(&b[kFirstCue + kNameSize], "Loud", 5); },
         "names category 'Loud'"},
        {"sounds: a curve on an unknown variable", Kind::Sounds,
         [](Bytes& b) { std::memcpy(&b[kFirstCue + 2 * kNameSize + 7 * 4 + 16], "Speed\0\0\0\0", 9); },
         "curve on 'Speed'"},
        {"sounds: trailing bytes", Kind::Sounds, [](Bytes& b) { b.push_back(1); }, "follow the last cue"},
    };
    const Bytes settings = soundgen::WriteGlobalSettings(soundgen::DemoGlobalSettings());
    const Bytes waves = soundgen::WriteWaveBank("waves", FormatTestWaves());
    const Bytes sounds = soundgen::WriteSoundBank(FormatTestSoundBank());
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case, as the check for exactly one message depends on none being
        // left from the case before.
        test::AudioLogCapture log;
        std::string reason;
        auto engine = AudioEngine::OpenLoopback(test::kAudioRate, &reason);
        ASSERT_NE(engine, nullptr) << reason;
        // Each case damages its own copy, so the three intact files are built once and stay
        // usable.
        Bytes file = c.kind == Kind::Settings ? settings : c.kind == Kind::Waves ? waves : sounds;
        c.damage(file);
        bool refused = false;
        if (c.kind == Kind::Settings) {
            refused = !engine->Initialize(file.data(), file.size(), "damaged.file");
        } else {
            // Wave and sound bank cases start from intact settings, so the single message must
            // come from the damaged bank. The cases with an unknown category or curve variable
            // also need them, as those names are declared in the settings.
            ASSERT_TRUE(engine->Initialize(settings.data(), settings.size(), "settings.xgs"));
            if (c.kind == Kind::Waves) {
                refused = engine->CreateInMemoryWaveBank(file.data(), file.size(), "damaged.file") == nullptr;
            } else {
                refused = engine->CreateSoundBank(file.data(), file.size(), "damaged.file") == nullptr;
            }
        }
        EXPECT_TRUE(refused);
        // Fatal, because the checks below read the first message. A second one would mean that the
        // same damage was reported twice.
        ASSERT_EQ(test::AudioMessages().size(), 1u);
        EXPECT_NE(test::AudioMessages()[0].find("damaged.file"), std::string::npos) << test::AudioMessages()[0];
        EXPECT_NE(test::AudioMessages()[0].find(c.expected), std::string::npos) << test::AudioMessages()[0];

        // Streaming reads the head at once and the waves as they play: a
        // damaged wave passes here.
        if (c.kind != Kind::Waves) continue;
        // Drops the message of the refusal from memory, so the count at the end covers the
        // streaming attempt alone.
        test::AudioMessages().clear();
        test::AudioTempFolder folder;
        const std::string path = folder.Write("damaged.file", file);
        const bool headRefused = engine->CreateStreamingWaveBank(path.c_str()) == nullptr;
        // The expectation hangs on the label: a wave case with "Vorbis" in its name counts as
        // damage seen only on decoding, and any other must be refused at the head. The PCM length
        // belongs to the second group, as it can be checked against the frame count without
        // reading samples.
        const bool waveDamage = std::strstr(c.what, "Vorbis") != nullptr;
        EXPECT_EQ(headRefused, !waveDamage);
        EXPECT_EQ(test::AudioMessages().size(), headRefused ? 1u : 0u);
    }
}

} // namespace
