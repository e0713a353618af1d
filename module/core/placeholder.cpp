// Defines one global int, zero at start, and nothing else.
int gangnand_placeholder;
