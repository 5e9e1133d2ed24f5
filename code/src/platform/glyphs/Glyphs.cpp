// Placeholder until the glyph layer lands.
