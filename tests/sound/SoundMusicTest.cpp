// Music playlists and soundscapes over the test scripts of
// SoundTestSupport.h.
#include "SoundTestSupport.h"

namespace {

using namespace kyv;
using test::SoundTest;

TEST_F(SoundTest, PlaylistsSwitchFadeRepeatAndPause) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    MusicManager& music = *sound.GetMusic();
    music.Play("two");
    EXPECT_STREQ(music.GetPlaylistName(), "two");
    const CueHandle first = music.GetCurrentTrack();
    ASSERT_TRUE(sound.IsCuePlaying(first));
    music.Play("two"); // the same playlist is not restarted
    EXPECT_EQ(music.GetCurrentTrack(), first);

    // Next: the old track fades out within a second while the next plays.
    music.Next();
    EXPECT_EQ(music.GetFadingTrack(), first);
    const CueHandle second = music.GetCurrentTrack();
    EXPECT_TRUE(sound.IsCuePlaying(second));
    EXPECT_NE(second, first);
    sound.Update(0.4f);
    EXPECT_NEAR(sound.GetCueVolume(first), 0.6f, 1e-4f);
    for (int i = 0; i < 3; ++i) sound.Update(0.25f);
    EXPECT_FALSE(sound.IsCuePlaying(first));
    EXPECT_EQ(music.GetOrder().size(), 2u);

    // Unknown and empty playlists are logged; the old track still fades.
    const CueHandle before = music.GetCurrentTrack();
    music.Play("nothing");
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "MusicManager: Can't find playlist 'nothing'"));
    EXPECT_EQ(music.GetFadingTrack(), before);
    music.Play("empty");
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "MusicManager: Playlist 'empty' is empty"));
    EXPECT_STREQ(music.GetPlaylistName(), "");

    // A one-track playlist repeats its track when it ends.
    music.Play("single");
    const CueHandle once = music.GetCurrentTrack();
    ASSERT_NE(once, kNoCueHandle);
    Render(0.3);
    EXPECT_NE(music.GetCurrentTrack(), once);
    EXPECT_TRUE(sound.IsCueLive(music.GetCurrentTrack()));

    // Paused, another playlist starts its first track but no track follows.
    music.SetPaused(true);
    music.Play("two");
    EXPECT_TRUE(music.IsPaused());
    EXPECT_TRUE(sound.IsCueLive(music.GetCurrentTrack()));
    music.Play("two"); // the same name only resumes
    EXPECT_FALSE(music.IsPaused());
    music.Stop();
    EXPECT_EQ(music.GetCurrentTrack(), kNoCueHandle);
    EXPECT_STREQ(music.GetPlaylistName(), "");

    // A long playlist plays its first 256 tracks; a name that would be cut
    // is refused.
    music.Play("many");
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "MusicManager: Playlist 'many' has 300 tracks, only the first 256 play"));
    EXPECT_EQ(music.GetOrder().size(), size_t(MusicManager::kMaxPlaylistTracks));
    music.Play("a_playlist_name_of_thirty_two_ch");
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "MusicManager: playlist name 'a_playlist_name_of_thirty_two_ch' is longer than 31 characters"));
    EXPECT_STREQ(music.GetPlaylistName(), "many");
}

TEST_F(SoundTest, SoundscapesLoadTheirCommandsAndDropABadOne) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    SoundscapeManager& scapes = *sound.GetSoundscapes();
    EXPECT_TRUE(scapes.HasSoundscape("p"));
    EXPECT_TRUE(scapes.HasSoundscape("7")); // a number key, by its text
    EXPECT_FALSE(scapes.HasSoundscape("bad"));
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Bad or empty command type 'nope' for soundscape 'bad'"));
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Soundscapes: failed to initialize soundscape 'bad', skipping it"));
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Soundscapes: a soundscape has an empty name, skipping it"));
    for (uint32_t i = 1; i < scapes.GetSoundscapeCount(); ++i)
        EXPECT_LT(StrCmp(scapes.GetSoundscapeName(i - 1), scapes.GetSoundscapeName(i)), 0);

    // A random command needs two numbers (a space, a comma or both), and its
    // volume is clamped to 1.
    scapes.SetSoundscape("randoms");
    ASSERT_EQ(scapes.GetRandoms().size(), 2u);
    EXPECT_EQ(scapes.GetRandoms()[0].maxVolume, 1.0f);
    EXPECT_EQ(scapes.GetRandoms()[1].minTime, 1.0f);
    EXPECT_EQ(scapes.GetRandoms()[1].maxTime, 2.0f);
    m_world.time = 10.0f;
    sound.Update(0.01f);
    EXPECT_TRUE(sound.IsCueLive(scapes.GetRandoms()[0].handle));

    // Including itself: the loop starts once, the random is added per level.
    scapes.SetSoundscape("self");
    EXPECT_EQ(scapes.GetRandoms().size(), size_t(SoundscapeManager::kMaxDepth + 1));
    uint32_t liveLoops = 0;
    for (const SoundscapeManager::Loop& loop : scapes.GetLoops()) liveLoops += sound.IsCueLive(loop.handle) ? 1 : 0;
    EXPECT_EQ(liveLoops, 1u);
}

// P to Q share "tone": it keeps playing and moves from 0.5 to 1.0 at 0.25
// per second, stopping at the target; Q's loop at volume 0 keeps playing
// silently; with updates off nothing moves.
TEST_F(SoundTest, SoundscapeLoopsCrossFadeAndSettleOnTheirTarget) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    SoundscapeManager& scapes = *sound.GetSoundscapes();
    scapes.SetSoundscape("p");
    for (int i = 0; i < 30; ++i) sound.Update(0.1f);
    ASSERT_EQ(scapes.GetLoops().size(), 1u);
    const CueHandle tone = scapes.GetLoops()[0].handle;
    EXPECT_NEAR(scapes.GetLoops()[0].volume, 0.5f, 1e-6f);
    EXPECT_NEAR(sound.GetCueVolume(tone), 0.5f, 1e-6f);

    scapes.SetSoundscape("q");
    ASSERT_EQ(scapes.GetLoops().size(), 2u);
    EXPECT_EQ(scapes.GetLoops()[0].handle, tone); // no restart
    SetCvar("s_updateSoundscapes", "0");
    sound.Update(0.5f);
    EXPECT_NEAR(scapes.GetLoops()[0].volume, 0.5f, 1e-6f);
    SetCvar("s_updateSoundscapes", "1");
    sound.Update(0.5f);
    EXPECT_NEAR(scapes.GetLoops()[0].volume, 0.625f, 1e-6f);
    for (int i = 0; i < 30; ++i) sound.Update(0.15f);
    EXPECT_EQ(scapes.GetLoops()[0].volume, 1.0f);
    EXPECT_EQ(sound.GetCueVolume(tone), 1.0f);
    EXPECT_TRUE(sound.IsCuePlaying(scapes.GetLoops()[1].handle)); // volume 0, still playing

    scapes.SetSoundscape("p");
    for (int i = 0; i < 20; ++i) sound.Update(0.15f);
    // A silent loop is never touched again: it plays on until the
    // soundscape stops.
    ASSERT_EQ(scapes.GetLoops().size(), 2u);
    EXPECT_EQ(scapes.GetLoops()[0].volume, 0.5f); // settled exactly
    // A loop whose cue was stopped from outside leaves the table, so a
    // later switch starts it again instead of keeping a dead entry.
    const CueHandle silent = scapes.GetLoops()[1].handle;
    CueHandle stopped = tone;
    sound.StopCue(stopped);
    for (int i = 0; i < 10; ++i) { // past its release of 0.25 s
        Render(0.05);
        sound.Update(0.05f);
    }
    ASSERT_FALSE(sound.IsCueLive(tone));
    ASSERT_EQ(scapes.GetLoops().size(), 1u);
    EXPECT_EQ(scapes.GetLoops()[0].handle, silent);
    scapes.SetSoundscape("p");
    ASSERT_EQ(scapes.GetLoops().size(), 2u);
    EXPECT_TRUE(sound.IsCuePlaying(scapes.GetLoops()[1].handle));

    sound.StopAllSounds();
    EXPECT_TRUE(scapes.GetLoops().empty());
    EXPECT_FALSE(sound.IsCueLive(tone));
}

// A source that makes another leave while the sources update: the one that
// left is not updated afterwards.
TEST_F(SoundTest, ASourceLeavingDuringTheUpdateIsNotUpdatedAfterwards) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    SoundscapeManager& scapes = *sound.GetSoundscapes();
    struct Source final : SoundscapeSource {
        SoundscapeManager* scapes = nullptr;
        Source* removes = nullptr;
        int updates = 0;
        void Update() override {
            ++updates;
            if (removes) scapes->RemoveSource(removes);
        }
        Vec3 GetPosition() const override { return {}; }
        bool IsInRange(const Vec3&) const override { return true; }
        bool IsEnabled() const override { return true; }
    };
    Source first, second;
    first.scapes = &scapes;
    first.removes = &second;
    scapes.AddSource(&first);
    scapes.AddSource(&second);
    sound.Update(0.05f);
    EXPECT_EQ(first.updates, 1);
    EXPECT_EQ(second.updates, 0);
    EXPECT_EQ(scapes.GetSourceCount(), 1u);
    first.removes = &first; // and one that leaves itself
    sound.Update(0.05f);
    EXPECT_EQ(first.updates, 2);
    EXPECT_EQ(scapes.GetSourceCount(), 0u);
}

} // namespace
