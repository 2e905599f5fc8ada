/*
 * The window system is chosen before lupeMain checks the display.
 */
#include "entry.h"

#include "platform/platform.h"

int main(int argc, char** argv) {
    (void)argc;
    platform::chooseWindowSystem();
    return lupeMain(argv[0]);
}
