// Entry point of the Skelvane window program.
#include "platform/core_dumps.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  skelvane::platform::forbid_core_dumps();  // before any password is decrypted
  skelvane::shell::run(argc, argv);
}
