/*
 * Checks how a suggested download name is reduced to a bare file name, and how a numbered path is
 * picked when files already exist.
 */
#include <gtest/gtest.h>

#include <set>

#include "downloads.h"

TEST(Downloads, SafeFileNames) {
  struct Case {
    const char* suggested;
    const char* name;
  } cases[] = {
      {"报表.xlsx", "报表.xlsx"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"a\\b\\c.csv", "c.csv"},
      {"bad\nname\t.csv", "badname.csv"},
      {"...", "下载"},
      {"", "下载"},
      {"  spaced.txt  ", "spaced.txt"},
  };
  for (auto& c : cases) EXPECT_EQ(qc::safeFileName(c.suggested), c.name) << c.suggested;
}

TEST(Downloads, UniquePathNeverOverwrites) {
  // Two versions of the report are taken, so the counter must reach 2 and stay before the
  // extension.
  std::set<std::string> taken = {"/d/报表.xlsx", "/d/报表 (1).xlsx", "/d/README"};
  auto exists = [&](const std::string& p) { return taken.count(p) != 0; };
  EXPECT_EQ(qc::uniquePath("/d", "new.csv", exists), "/d/new.csv");
  EXPECT_EQ(qc::uniquePath("/d", "报表.xlsx", exists), "/d/报表 (2).xlsx");
  EXPECT_EQ(qc::uniquePath("/d", "README", exists), "/d/README (1)");
}
