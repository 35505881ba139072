// quobe: the tracker as the player runs it, in the tray.
#include "quobe/desktop/run.hpp"

int main(int argc, char** argv) { return quobe::desktop::run(argc, argv); }
