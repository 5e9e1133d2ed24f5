// The physics world (being written).
