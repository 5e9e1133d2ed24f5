// The program's first static initialiser.
