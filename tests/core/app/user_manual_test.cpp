// The manual's search order over temporary folder trees.
#include "app/user_manual.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/error.h"
#include "platform/folders.h"

namespace fs = std::filesystem;

namespace skelvane::app {
namespace {

// Gives a test its own folder tree. The working folder belongs to the whole process, so it is
// saved here and put back afterwards.
class ManualTree : public ::testing::Test {
protected:
  void SetUp() override {
    char name[] = "/tmp/skelvane-manual-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    root_ = name;
    old_cwd_ = fs::current_path();
  }
  void TearDown() override {
    // Leave the tree before removing it: in a deleted working folder the current_path call of the
    // next SetUp would throw.
    fs::current_path(old_cwd_);
    fs::remove_all(root_);
  }
  fs::path put_file(const fs::path& relative) {
    fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "%PDF-1.4\n";
    return path;
  }
  fs::path root_;
  fs::path old_cwd_;
};

TEST(ManualCandidates, ThreePathsPerBaseInOrder) {
  // "/w" is given twice and its three paths appear twice: repeated bases are kept, so three bases
  // make nine candidates.
  auto list = manual_candidates({"/r", "/w", "/w"});
  std::vector<fs::path> expected = {
      "/r/documents/Skelvane_manual.pdf", "/r/_up_/documents/Skelvane_manual.pdf", "/r/Skelvane_manual.pdf",
      "/w/documents/Skelvane_manual.pdf", "/w/_up_/documents/Skelvane_manual.pdf", "/w/Skelvane_manual.pdf",
      "/w/documents/Skelvane_manual.pdf", "/w/_up_/documents/Skelvane_manual.pdf", "/w/Skelvane_manual.pdf"};
  EXPECT_EQ(list, expected);
}

// The files are added from the last place searched to the first, so a new one has to displace the
// winner before it: program folder, parent, working folder, its documents folder, resources.
TEST_F(ManualTree, FirstRegularFileWinsAcrossBases) {
  std::vector<fs::path> bases = {root_ / "res", root_ / "cwd", root_, root_ / "exe"};
  auto find = [&] { return find_manual(manual_candidates(bases)); };
  EXPECT_EQ(find(), std::nullopt);

  fs::path beside_program = put_file("exe/Skelvane_manual.pdf");
  EXPECT_EQ(find(), beside_program);
  fs::path in_parent = put_file("_up_/documents/Skelvane_manual.pdf");
  EXPECT_EQ(find(), in_parent);
  fs::path in_cwd = put_file("cwd/Skelvane_manual.pdf");
  EXPECT_EQ(find(), in_cwd);
  fs::path in_cwd_documents = put_file("cwd/documents/Skelvane_manual.pdf");
  EXPECT_EQ(find(), in_cwd_documents);
  // Not checked by itself: it is the third path of its base, and the documents copy added next has
  // to win over it.
  put_file("res/Skelvane_manual.pdf");
  fs::path in_resources = put_file("res/documents/Skelvane_manual.pdf");
  EXPECT_EQ(find(), in_resources);
}

TEST_F(ManualTree, FoldersAndDanglingLinksDoNotCount) {
  // Base a offers a folder as its first candidate and a dangling link as its second, so the search
  // has to move on to the third path of base b.
  std::vector<fs::path> bases = {root_ / "a", root_ / "b"};
  fs::create_directories(root_ / "a/documents/Skelvane_manual.pdf");  // a folder of that name
  fs::create_directories(root_ / "a/_up_/documents");
  fs::create_symlink(root_ / "nowhere.pdf", root_ / "a/_up_/documents/Skelvane_manual.pdf");
  fs::path target = put_file("real.pdf");
  fs::create_directories(root_ / "b");
  fs::create_symlink(target, root_ / "b/Skelvane_manual.pdf");  // a link to a file counts
  // The answer is the path of the link, not that of the file it points to.
  EXPECT_EQ(find_manual(manual_candidates(bases)), root_ / "b/Skelvane_manual.pdf");
}

TEST_F(ManualTree, BasesAreResourcesWorkingFolderItsParentAndProgramFolder) {
  fs::create_directories(root_ / "work");
  fs::current_path(root_ / "work");
  auto bases = manual_bases();
  auto exe = platform::executable_dir();
  ASSERT_TRUE(exe);
  // The resources lie beside the program's folder: a program in /usr/bin gives
  // /usr/share/skelvane.
  std::vector<fs::path> expected = {exe->parent_path() / "share/skelvane", root_ / "work", root_, *exe};
  EXPECT_EQ(bases, expected);

  // From the root folder there is no parent base; the search goes on with the program folder.
  fs::current_path("/");
  bases = manual_bases();
  // The parent_path of "/" is "/" again, so without the special case the root would be listed
  // twice.
  expected = {exe->parent_path() / "share/skelvane", "/", *exe};
  EXPECT_EQ(bases, expected);
}

TEST_F(ManualTree, OpenFailsWithTheNotFoundTextWhenNoManualExists) {
  // Neither the temporary working folder nor its parent (/tmp) holds a manual, and the test
  // program's folder has no documents/ copy.
  fs::create_directories(root_ / "work");
  fs::current_path(root_ / "work");
  for (const auto& candidate : manual_candidates(manual_bases())) {
    // The bases include real folders of the machine, where a manual may be installed; the call
    // would then succeed, so the test is skipped.
    if (fs::exists(candidate)) GTEST_SKIP() << "a manual lies at " << candidate;
  }
  try {
    open_user_manual();
    FAIL() << "open_user_manual succeeded";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "사용자 매뉴얼 PDF 파일을 찾을 수 없습니다.");
  }
}

}  // namespace
}  // namespace skelvane::app
