// Points this test program's HOME and XDG folders at a private TempHome before any test runs,
// so the password key the in-process tests create never lands in the real user's config folder.
#include "fixtures/temp_home.h"

namespace {

skelvane::testing::TempHome& process_home() {
  static skelvane::testing::TempHome home;
  return home;
}

const bool g_home_set = [] {
  process_home().set_process_env();
  return true;
}();

}  // namespace
