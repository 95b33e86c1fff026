/*
 * Hands the command line to runApplication and returns its exit status.
 */
#include "app/KestroApplication.h"

int main(int argc, char** argv) { return kestro::runApplication(argc, argv); }
