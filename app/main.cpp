#include "entry.h"

int main(int argc, char** argv) {
    (void)argc;
    return lupeMain(argv[0]);
}
