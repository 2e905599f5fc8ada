#pragma once

// The program: creates the application object and both windows, runs the message loop, shows
// a failure that escapes, and returns 0. Only the program's own name is taken from the command
// line.
int lupeMain(const char* programName);
