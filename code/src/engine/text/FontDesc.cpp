// Placeholder until the font descriptions land.
