/*
 * Passes the command line to `run`, whose result becomes the exit status.
 */
#include "app/run.h"

int main(int argc, char** argv) { return tessary::app::run(argc, argv); }
