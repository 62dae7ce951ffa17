/*
 * The entry point: runs the program on the default backend and returns its exit code.
 */
#include "main/program.h"

int main() { return velto::run_program(velto::shell::make_default_backend); }
