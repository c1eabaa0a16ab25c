// Build version and build date forms.
#include "app/build_info.h"

#include <gtest/gtest.h>

#include <regex>

namespace skelvane::app {
namespace {

// A new package version has to be entered here and in the console test, which expects the same
// text.
TEST(BuildInfo, VersionOfThisBuild) { EXPECT_EQ(app_build_version(), "1.0.7.1"); }

TEST(BuildInfo, VersionFromPackageVersion) {
  const std::pair<const char*, const char*> cases[] = {
      {"1.0.7", "1.0.7.1"}, {"1.0.7-beta.2", "1.0.7.1"}, {"2.5", "2.5.0.1"},
      {"3", "3.0.0.1"},     {"1.2.3.4", "1.2.3.1"},      {"", ".0.0.1"},
      {"1..3", "1..3.1"},   {"-rc1", ".0.0.1"},          {"10.20.30-a-b", "10.20.30.1"},
  };
  for (const auto& [package, expected] : cases) {
    EXPECT_EQ(build_version_of(package), expected) << "package version '" << package << "'";
  }
}

TEST(BuildInfo, DateOfThisBuildHasTheFixedForm) {
  std::string date = app_build_date();
  // regex_match has to cover the whole text, so a trailing zone name would fail.
  EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << date;
}

TEST(BuildInfo, DateParsedAndWrittenAgainOrUnchanged) {
  // Input that is not entirely a valid date and time comes back untouched; hour 24 and a trailing
  // "UTC" count as invalid.
  const std::pair<const char*, const char*> cases[] = {
      {"2026-06-25 17:48:22", "2026-06-25 17:48:22"},
      {"2026-6-5 7:08:09", "2026-06-05 07:08:09"},  // short fields are accepted and padded
      {"2024-02-29 00:00:00", "2024-02-29 00:00:00"},
      {"2026-13-01 00:00:00", "2026-13-01 00:00:00"},  // month 13
      {"2025-02-29 10:00:00", "2025-02-29 10:00:00"},  // no leap year
      {"2026-06-25", "2026-06-25"},                    // no time
      {"2026-06-25 24:00:00", "2026-06-25 24:00:00"},
      {"2026-06-25 17:48:22 UTC", "2026-06-25 17:48:22 UTC"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(build_date_of(input), expected) << "build time '" << input << "'";
  }
}

}  // namespace
}  // namespace skelvane::app
