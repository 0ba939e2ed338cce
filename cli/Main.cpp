// kelvo-ephem: what the main window shows, for any clock reading, on the
// command line. Reads the station's files with the window's rules and
// prints the readouts (and the table of the day) through the same code as
// the window; also rows of a range, events and what's up. This program
// links neither the toolkit nor the rotator library, so that a script's call
// starts fast; the charts, the rotator, sessions and the server are
// kelvo-ephem-full's, which it hands over to (HandOver) with the same
// arguments.
#include "Modes.h"

int main(int argc, char** argv) { return kelvo::cli::Answer(argc, argv, nullptr); }
