-- Music playlists: each key of Music names a playlist, an array of tracks
-- { sound = cue name, artist = text, title = text }, played in an order
-- shuffled when the playlist starts.
Music = {
    demo = {
        { sound = "music_a", artist = "Ravock2", title = "Chord in A" },
        { sound = "music_b", artist = "Ravock2", title = "Chord in G" },
    },
}
-- The race music that starts with the green light (a level may name another
-- playlist in its LevelDef entry's music_playlist).
Music.GameMusic = Music.demo
