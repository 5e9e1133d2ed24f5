-- Music playlists: each key of Music names a playlist, an array of tracks
-- { sound = cue name, artist = text, title = text }, played in an order
-- shuffled when the playlist starts.
Music = {
    demo = {
        { sound = "music_a", artist = "Ravock2", title = "Chord in A" },
        { sound = "music_b", artist = "Ravock2", title = "Chord in G" },
    },
}
