/* Defines a single constant and declares no type or procedure. */
#define ONLY 1
