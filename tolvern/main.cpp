// tolvern: brings an installation up to date from the update server.
#include "tolvern/gui/Startup.h"

int main(int argc, char **argv)
{
    return tolvern::startup(argc, argv);
}
