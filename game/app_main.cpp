#include "platform/volp_log.h"

// Placeholder until start-up is built: the program ends at once.
int app_main(int argc, char** argv)
{
    return 0;
}
