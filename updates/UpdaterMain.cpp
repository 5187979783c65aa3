/*
 * Hands the arguments after the program name to Updater::run(), whose result becomes the exit
 * code.
 */
#include "updates/Updater.h"

int main (int argc, char** argv)
{
    return kavro::updates::Updater::run (std::vector<std::string> (argv + 1, argv + argc));
}
