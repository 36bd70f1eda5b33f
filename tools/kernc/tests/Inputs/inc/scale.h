/* Defines one integer constant for sources that include this header. */
#define SCALE 3
