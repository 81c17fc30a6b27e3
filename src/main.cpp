/*
 * Passes the arguments on and returns the result as exit status.
 */
#include "app/app.h"

int main(int argc, char** argv) { return kavro::run(argc, argv); }
