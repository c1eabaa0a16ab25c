// Entry point of the Skelvane window program.
#include "shell/shell.h"

int main(int argc, char** argv) { skelvane::shell::run(argc, argv); }
