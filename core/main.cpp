// Entry point of the Skelvane window program.
#include "platform/shell/shell.h"

int main(int argc, char** argv) { skelvane::platform::shell::run(argc, argv); }
