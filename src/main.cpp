#include "lib/run.h"

int main(int argc, char** argv) { return tessary::lib::run(argc, argv); }
