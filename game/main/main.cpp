// Entry point: start-up, the frame loop and shutdown live in the game library.
#include "game/app/app_main.h"

int main(int argc, char** argv)
{
    return app_main(argc, argv);
}
