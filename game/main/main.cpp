// Entry point: start-up, the frame loop and shutdown live in the game library.
int app_main(int argc, char** argv);

int main(int argc, char** argv)
{
    return app_main(argc, argv);
}
