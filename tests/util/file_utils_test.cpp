/*
 * Exercises the file helpers on real files in a folder made for each test. The plain results are
 * checked through the standard library and not through the helpers themselves, so that an error in
 * one cannot hide an error in another. A log capture lives as long as the fixture, because the
 * helpers tell two kinds of failure apart: some inputs are refused without a word, others return
 * failure and log one line. Later tests cover what is hard to see from results alone, such as
 * links, size limits, pipes and folders without read permission.
 */
#include "util/file_utils.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/resources.h"
#include "tests/test_support.h"

namespace nf {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// A fresh folder per test, removed afterwards (read-only marks included).
class FileUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Captured lines still arrive while the log is quiet; the tests below count them.
    Log::SetQuiet(true);
    dir = test::FreshFolder("nf_files");
  }
  void TearDown() override {
    // Cleanup goes through an error code where it can, since a test may leave behind entries whose
    // permissions cannot be changed.
    std::error_code ec;
    // An entry gets its owner rights back before the iterator steps into it, so a folder that a
    // test has closed can be opened and emptied. With nofollow, the target of a link is not
    // touched, which matters for a link to a device outside the folder.
    for (auto& e : fs::recursive_directory_iterator(dir, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
    fs::remove_all(dir, ec);
    Log::SetQuiet(false);
  }
  // The helpers take and return strings, so expected paths are built in the same form.
  std::string P(const std::string& relative) const { return (dir / relative).string(); }
  // Makes the parent folders too, and writes in binary so that line endings and zero bytes arrive
  // unchanged.
  void Make(const std::string& relative, const std::string& content = "x") {
    fs::create_directories((dir / relative).parent_path());
    std::ofstream(dir / relative, std::ios::binary) << content;
  }
  static std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Takes write permission from owner, group and others alike. Tests look at the mark through the
  // permission bits and not by trying to write, because root may write to a file that has none.
  static void MakeReadOnly(const fs::path& file) {
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  static bool Writable(const fs::path& file) {
    return (fs::status(file).permissions() & fs::perms::owner_write) != fs::perms::none;
  }
  // Folder iteration has no defined order, so listings are sorted before they are compared.
  static Strings Sorted(Strings v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  fs::path dir;
  // Built with the fixture, so a test sees the lines logged from its start.
  test::LogCapture log;
};

TEST_F(FileUtilsTest, PathTexts) {
  EXPECT_EQ(FileUtils::FormatToForwardSlashPath("a\\b\\c.txt"), "a/b/c.txt");
  EXPECT_EQ(FileUtils::FormatToSysFilePath("a/b/c.txt"), "a\\b\\c.txt");
  struct Case {
    const char* path;
    const char* extension;
  };
  // The extension runs from the last dot after the last separator of either kind, in lower case
  // and with its dot. So `dir.d/file` has none, `a.tar.gz` gives `.gz`, a name that starts with
  // its only dot is all extension, and a trailing dot gives just the dot.
  for (const Case& c : {Case{"Tex/Icon.PNG", ".png"}, Case{"Tex/README", ""}, Case{"a.tar.gz", ".gz"},
                        Case{"dir.d/file", ""}, Case{"dir.d\\file", ""}, Case{".hidden", ".hidden"},
                        Case{"x/y.", "."}, Case{"", ""}}) {
    EXPECT_EQ(FileUtils::GetFileExtension(c.path), c.extension) << c.path;
  }
}

TEST_F(FileUtilsTest, FullPathToAssetPathStripsTheDataFolder) {
  // The resource root is shared by the whole process, so it is put back at the end for the tests
  // that follow.
  fs::path oldRoot = Resources::Root();
  Resources::SetRoot(dir / "proj" / "Assets");
  // With forward slashes, as the results have them; the case below turns the same path into
  // backslashes and expects the same form back.
  std::string data = (dir / "proj" / "Assets").generic_string();
  EXPECT_EQ(FileUtils::FullPathToAssetPath(data + "/Tex/a.png"), "Assets/Tex/a.png");
  std::string windowsStyle = FileUtils::FormatToSysFilePath(data + "/Tex/b.png");
  EXPECT_EQ(FileUtils::FullPathToAssetPath(windowsStyle), "Assets/Tex/b.png");
  EXPECT_EQ(FileUtils::FullPathToAssetPath(data), "Assets");
  EXPECT_FALSE(FileUtils::FullPathToAssetPath((dir / "elsewhere" / "a.png").string()).has_value());
  // A relative path has no data folder to strip, even if such an asset could exist.
  EXPECT_FALSE(FileUtils::FullPathToAssetPath("Tex/a.png").has_value());
  // Whole components only, and ".." steps resolved before the root is matched.
  EXPECT_FALSE(FileUtils::FullPathToAssetPath(data + "Backup/a.png").has_value());
  // The step up stays inside the data folder here and is resolved away; in the next case it leaves
  // the folder, so there is no result although the text begins with the root.
  EXPECT_EQ(FileUtils::FullPathToAssetPath(data + "/Tex/../b.png"), "Assets/b.png");
  EXPECT_FALSE(FileUtils::FullPathToAssetPath(data + "/../elsewhere/a.png").has_value());
  EXPECT_EQ(FileUtils::FullPathToAssetPath(data + "/Tex/"), "Assets/Tex");
  Resources::SetRoot(oldRoot);
}

TEST_F(FileUtilsTest, ListingsFilterByExtensionAndPattern) {
  // Covers the cases the filters differ on: a name without an extension, an upper-case extension,
  // and files one and two folders down.
  for (const char* f : {"a.png", "b.meta", "README", "sub/c.meta", "sub/deep/d.txt", "sub/deep/E.PNG"}) Make(f);
  const std::string root = dir.string();
  auto all = FileUtils::GetAllFilesInFolder(root);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(Sorted(*all), Sorted({P("a.png"), P("b.meta"), P("README"), P("sub/c.meta"), P("sub/deep/d.txt"),
                                  P("sub/deep/E.PNG")}));

  // The flag turns the list around: true leaves out the listed extensions, false keeps only those.
  // README has no extension, so it survives the exclusion.
  EXPECT_EQ(Sorted(*FileUtils::GetSpecifyFilesInFolder(root, Strings{".meta"}, true)),
            Sorted({P("a.png"), P("README"), P("sub/deep/d.txt"), P("sub/deep/E.PNG")}));
  EXPECT_EQ(Sorted(*FileUtils::GetSpecifyFilesInFolder(root, Strings{".meta"}, false)),
            Sorted({P("b.meta"), P("sub/c.meta")}));
  // Extensions are lower-cased before comparing; the list is not.
  EXPECT_TRUE(FileUtils::GetSpecifyFilesInFolder(root, Strings{".PNG"}, false)->empty());
  EXPECT_EQ(Sorted(*FileUtils::GetSpecifyFilesInFolder(root, Strings{".png"}, false)),
            Sorted({P("a.png"), P("sub/deep/E.PNG")}));

  // A pattern is matched against the file name alone, so files in subfolders match without any
  // folder in the pattern.
  EXPECT_EQ(Sorted(*FileUtils::GetSpecifyFilesInFolder(root, "*.meta")), Sorted({P("b.meta"), P("sub/c.meta")}));
  // Patterns respect case, unlike the extension list above: E.PNG does not match.
  EXPECT_EQ(*FileUtils::GetSpecifyFilesInFolder(root, "?.png"), Strings{P("a.png")});
  // This pattern takes every file, README included, although that name has no dot.
  EXPECT_EQ(FileUtils::GetSpecifyFilesInFolder(root, "*.*")->size(), 6u);
  EXPECT_EQ(*FileUtils::GetSpecifyFilesInFolder(root, "READ*"), Strings{P("README")});

  // Subfolders are listed at every depth, but not the starting folder itself.
  EXPECT_EQ(Sorted(FileUtils::GetAllDirsInFolder(root)), Sorted({P("sub"), P("sub/deep")}));
  // A missing folder throws, whereas an empty path, tested further down, gives no result.
  EXPECT_THROW(FileUtils::GetAllDirsInFolder(P("missing")), fs::filesystem_error);
  EXPECT_THROW(FileUtils::GetAllFilesInFolder(P("missing")), fs::filesystem_error);
}

TEST_F(FileUtilsTest, ListingsAndDeletionsDoNotFollowFolderLinks) {
  Make("outside/keep.txt");
  Make("tree/own.txt");
  // A listing that followed the link would show keep.txt, and a deletion that followed it would
  // destroy it.
  fs::create_directory_symlink(dir / "outside", dir / "tree" / "link");
  EXPECT_EQ(*FileUtils::GetAllFilesInFolder(P("tree")), Strings{P("tree/own.txt")});

  EXPECT_TRUE(FileUtils::SafeDeleteDir(P("tree")));
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_TRUE(fs::exists(dir / "outside" / "keep.txt"));

  // A link given as the folder itself is removed as a link.
  fs::create_directory_symlink(dir / "outside", dir / "alias");
  FileUtils::DeleteDirectory(P("alias"));
  // Asks about the link itself; a plain exists() looks at the target and would say nothing about
  // the link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "alias")));
  EXPECT_TRUE(fs::exists(dir / "outside" / "keep.txt"));
}

// With an empty path there is nothing to act on: reads, writes, renames, copies and listings
// report failure, while clearing and deleting count as done. None of them may log.
TEST_F(FileUtilsTest, EmptyPathsAreRefusedQuietly) {
  EXPECT_FALSE(FileUtils::GetAllFilesInFolder("").has_value());
  EXPECT_FALSE(FileUtils::GetSpecifyFilesInFolder("", Strings{".png"}, false).has_value());
  EXPECT_FALSE(FileUtils::GetSpecifyFilesInFolder("", "*").has_value());
  EXPECT_FALSE(FileUtils::SafeWriteAllBytes("", std::vector<uint8_t>{1}));
  EXPECT_FALSE(FileUtils::SafeWriteAllLines("", {"a"}));
  EXPECT_FALSE(FileUtils::SafeWriteAllText("", "a"));
  EXPECT_FALSE(FileUtils::SafeRenameFile("", P("x")));
  EXPECT_FALSE(FileUtils::SafeCopyFile("", P("x")));
  EXPECT_FALSE(FileUtils::SafeReadAllBytes("").has_value());
  EXPECT_FALSE(FileUtils::SafeReadAllLines("").has_value());
  EXPECT_FALSE(FileUtils::SafeReadAllText("").has_value());
  EXPECT_TRUE(FileUtils::SafeClearDir(""));
  EXPECT_TRUE(FileUtils::SafeDeleteDir(""));
  EXPECT_TRUE(FileUtils::SafeDeleteFile(""));
  FileUtils::CheckFileAndCreateDirWhenNeeded("");
  FileUtils::CheckDirAndCreateWhenNeeded("");
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(FileUtilsTest, WritesCreateFoldersAndReplaceContent) {
  ASSERT_TRUE(FileUtils::SafeWriteAllText(P("a/b/c/t.txt"), "héllo"));
  EXPECT_EQ(Read(dir / "a/b/c/t.txt"), "héllo");  // UTF-8, no byte-order mark
  ASSERT_TRUE(FileUtils::SafeWriteAllLines(P("a/lines.txt"), {"one", "", "three"}));
  // Each line gets a newline, the last one too, and an empty line is kept.
  EXPECT_EQ(Read(dir / "a/lines.txt"), "one\n\nthree\n");
  ASSERT_TRUE(FileUtils::SafeWriteAllBytes(P("a/lines.txt"), std::vector<uint8_t>{0, 1, 2}));
  // The length is given because the text starts with a zero byte, at which a plain literal would
  // end.
  EXPECT_EQ(Read(dir / "a/lines.txt"), std::string("\0\1\2", 3));
  FileUtils::CheckDirAndCreateWhenNeeded(P("made/here"));
  EXPECT_TRUE(fs::is_directory(dir / "made/here"));
  // Only the folders above the file are made; the file itself is left to the caller.
  FileUtils::CheckFileAndCreateDirWhenNeeded(P("file/parent/x.bin"));
  EXPECT_TRUE(fs::is_directory(dir / "file/parent"));
  EXPECT_FALSE(fs::exists(dir / "file/parent/x.bin"));
}

TEST_F(FileUtilsTest, WritesClearTheReadOnlyMarkOfTheTarget) {
  // One file for each writer, so that each is shown to deal with the mark by itself.
  for (const char* name : {"bytes", "lines", "text"}) {
    Make(name, "old");
    MakeReadOnly(dir / name);
    ASSERT_FALSE(Writable(dir / name));
  }
  EXPECT_TRUE(FileUtils::SafeWriteAllBytes(P("bytes"), std::vector<uint8_t>{'n'}));
  EXPECT_TRUE(FileUtils::SafeWriteAllLines(P("lines"), {"n"}));
  EXPECT_TRUE(FileUtils::SafeWriteAllText(P("text"), "n"));
  for (const char* name : {"bytes", "lines", "text"}) EXPECT_TRUE(Writable(dir / name)) << name;
  EXPECT_EQ(Read(dir / "bytes"), "n");
  EXPECT_EQ(Read(dir / "lines"), "n\n");
}

TEST_F(FileUtilsTest, FailedWriteLogsItsLine) {
  Make("plain", "file");
  // No folder can be made where a file of that name stands, so the write fails for root as well,
  // which a permission test would not ensure.
  std::string target = P("plain/inside.txt");  // a folder that is a file
  EXPECT_FALSE(FileUtils::SafeWriteAllText(target, "x"));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].level, LogLevel::Error);
  // Only the fixed part of the line is compared; the error text after it depends on the system.
  EXPECT_TRUE(log.Lines()[0].text.starts_with("SafeWriteAllText failed! path = " + target + " with err = "))
      << log.Lines()[0].text;
}

TEST_F(FileUtilsTest, ReadsDecodeAndClearTheMark) {
  Make("lines.txt", "a\r\nb\nc\rd\n");
  MakeReadOnly(dir / "lines.txt");
  // All three line endings split, and the newline at the end adds no empty line. Reading also
  // removes the read-only mark.
  EXPECT_EQ(FileUtils::SafeReadAllLines(P("lines.txt")), (Strings{"a", "b", "c", "d"}));
  EXPECT_TRUE(Writable(dir / "lines.txt"));

  Make("bom8.txt", "\xEF\xBB\xBFtext");
  EXPECT_EQ(FileUtils::SafeReadAllText(P("bom8.txt")), "text");
  EXPECT_EQ(FileUtils::SafeReadAllBytes(P("bom8.txt"))->size(), 7u);  // bytes as they are
  // UTF-16 with the low byte first: a two-byte mark, then h, é, newline and x at two bytes each,
  // 10 in all. The length is given because of the zero bytes inside.
  Make("bom16.txt", std::string("\xFF\xFEh\0\xE9\0\n\0x\0", 10));
  EXPECT_EQ(FileUtils::SafeReadAllText(P("bom16.txt")), "hé\nx");
  EXPECT_EQ(FileUtils::SafeReadAllLines(P("bom16.txt")), (Strings{"hé", "x"}));
  Make("empty.txt", "");
  // An empty file is a success with no lines, unlike a missing one, which gives no result.
  EXPECT_EQ(FileUtils::SafeReadAllLines(P("empty.txt")), Strings{});
  EXPECT_EQ(FileUtils::SafeReadAllText(P("empty.txt")), "");

  // No such file, or a folder: nothing, without a log line.
  EXPECT_FALSE(FileUtils::SafeReadAllText(P("missing.txt")).has_value());
  EXPECT_FALSE(FileUtils::SafeReadAllBytes(dir.string()).has_value());
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(FileUtilsTest, DeleteDirectoryRemovesEverythingAndClearsFileMarks) {
  Make("victim/a.txt");
  Make("victim/sub/b.txt");
  Make("victim/sub/deeper/c.txt");
  MakeReadOnly(dir / "victim/sub/b.txt");
  // A second name of the same file outside the folder shows its mark after
  // the name inside is gone.
  fs::create_hard_link(dir / "victim/sub/b.txt", dir / "witness");
  FileUtils::DeleteDirectory(P("victim"));
  EXPECT_FALSE(fs::exists(dir / "victim"));
  EXPECT_TRUE(Writable(dir / "witness"));
  // This helper throws on a missing folder; SafeDeleteDir, tested below, returns true for one.
  EXPECT_THROW(FileUtils::DeleteDirectory(P("victim")), fs::filesystem_error);
}

TEST_F(FileUtilsTest, ClearAndDeleteFolders) {
  EXPECT_TRUE(FileUtils::SafeClearDir(P("fresh/nested")));  // missing: created empty
  EXPECT_TRUE(fs::is_directory(dir / "fresh/nested"));
  Make("full/a.txt");
  Make("full/sub/b.txt");
  // The folder itself stays, and its subfolders go along with its files.
  EXPECT_TRUE(FileUtils::SafeClearDir(P("full")));
  EXPECT_TRUE(fs::is_directory(dir / "full"));
  EXPECT_TRUE(fs::is_empty(dir / "full"));

  EXPECT_TRUE(FileUtils::SafeDeleteDir(P("full")));
  EXPECT_FALSE(fs::exists(dir / "full"));
  EXPECT_TRUE(FileUtils::SafeDeleteDir(P("full")));  // nothing to delete
  EXPECT_TRUE(log.Lines().empty());

  Make("afile");
  // The path exists but is a file, so it can be neither emptied nor created as a folder; unlike an
  // empty path, this is logged.
  EXPECT_FALSE(FileUtils::SafeClearDir(P("afile")));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_TRUE(log.Lines()[0].text.starts_with("SafeClearDir failed! path = " + P("afile") + " with err = "))
      << log.Lines()[0].text;
}

TEST_F(FileUtilsTest, SafeDeleteFileClearsTheMark) {
  Make("ro.txt");
  MakeReadOnly(dir / "ro.txt");
  // The second name shares the permission bits of the file, so it shows whether the mark was
  // cleared before the deletion.
  fs::create_hard_link(dir / "ro.txt", dir / "witness");
  EXPECT_TRUE(FileUtils::SafeDeleteFile(P("ro.txt")));
  EXPECT_FALSE(fs::exists(dir / "ro.txt"));
  EXPECT_TRUE(Writable(dir / "witness"));
  EXPECT_TRUE(FileUtils::SafeDeleteFile(P("ro.txt")));  // missing: nothing to do
  // A folder is no file: left alone.
  fs::create_directory(dir / "folder");
  // True means that no file stands in the way any more, not that something was deleted.
  EXPECT_TRUE(FileUtils::SafeDeleteFile(P("folder")));
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(FileUtilsTest, RenameNeverReplacesTheTarget) {
  // A missing source counts as success and creates nothing.
  EXPECT_TRUE(FileUtils::SafeRenameFile(P("missing"), P("anywhere")));
  EXPECT_FALSE(fs::exists(dir / "anywhere"));

  Make("src.txt", "source");
  MakeReadOnly(dir / "src.txt");
  EXPECT_TRUE(FileUtils::SafeRenameFile(P("src.txt"), P("dst.txt")));
  EXPECT_FALSE(fs::exists(dir / "src.txt"));
  EXPECT_EQ(Read(dir / "dst.txt"), "source");
  // The mark is cleared on the way, so the renamed file can be written.
  EXPECT_TRUE(Writable(dir / "dst.txt"));
  EXPECT_TRUE(log.Lines().empty());

  Make("other.txt", "other");
  // An existing target blocks the rename, and both files keep their content.
  EXPECT_FALSE(FileUtils::SafeRenameFile(P("other.txt"), P("dst.txt")));
  EXPECT_EQ(Read(dir / "dst.txt"), "source");
  EXPECT_EQ(Read(dir / "other.txt"), "other");
  ASSERT_EQ(log.Lines().size(), 1u);
  // Compared in full, with the system's text for an existing file; this line is worded `with err:`
  // where other helpers write `with err = `.
  EXPECT_EQ(log.Lines()[0].text, "SafeRenameFile failed! path = " + P("other.txt") + " with err: File exists");

  // Rename does not make missing folders, unlike the copy in the next test. The failure adds a
  // second line to the log.
  EXPECT_FALSE(FileUtils::SafeRenameFile(P("other.txt"), P("no/such/folder/x.txt")));
  EXPECT_EQ(log.Lines().size(), 2u);
}

TEST_F(FileUtilsTest, CopyReplacesAReadOnlyTargetAndLeavesTheSource) {
  // A missing source fails without a log line, whereas a rename of one reports success.
  EXPECT_FALSE(FileUtils::SafeCopyFile(P("missing"), P("x")));
  EXPECT_TRUE(log.Lines().empty());

  Make("from.txt", "new");
  Make("to.txt", "old");
  MakeReadOnly(dir / "to.txt");
  EXPECT_TRUE(FileUtils::SafeCopyFile(P("from.txt"), P("to.txt")));
  EXPECT_EQ(Read(dir / "to.txt"), "new");
  EXPECT_TRUE(Writable(dir / "to.txt"));

  // A read-only source copies (its permissions with it) and keeps its mark.
  MakeReadOnly(dir / "from.txt");
  // Copy makes the missing folders above the target.
  EXPECT_TRUE(FileUtils::SafeCopyFile(P("from.txt"), P("into/new/folder.txt")));
  EXPECT_EQ(Read(dir / "into/new/folder.txt"), "new");
  EXPECT_FALSE(Writable(dir / "from.txt"));

  // Copying a file onto itself is refused and logged; the source must come through with its mark
  // still on.
  EXPECT_FALSE(FileUtils::SafeCopyFile(P("from.txt"), P("from.txt")));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_TRUE(log.Lines()[0].text.starts_with("SafeCopyFile failed! formFile = " + P("from.txt") +
                                              ", toFile = " + P("from.txt") + ", with err = "))
      << log.Lines()[0].text;
  EXPECT_FALSE(Writable(dir / "from.txt"));
}

TEST_F(FileUtilsTest, TheLongestFileNameCanBeWritten) {
  // The write goes through a temporary file beside the target; its name
  // must fit where the target's does.
  const std::string name(255, 'n');
  // The first round creates the file and the second replaces it, since both go through the
  // temporary name.
  for (const std::string& text : {std::string("first"), std::string("second")}) {
    EXPECT_TRUE(FileUtils::SafeWriteAllText(P(name), text));
    EXPECT_EQ(Read(dir / name), text);
  }
  // One entry must be left: the target, with no temporary file beside it.
  EXPECT_EQ(Sorted(*FileUtils::GetAllFilesInFolder(dir.string())), Strings{P(name)}) << "a temporary file stayed";
}

TEST_F(FileUtilsTest, WritesReplaceALinkInsteadOfWritingThroughIt) {
  Make("outside/target.txt", "precious");
  // A write that simply opened the path would follow the link and change target.txt.
  fs::create_symlink(dir / "outside" / "target.txt", dir / "save.txt");
  ASSERT_TRUE(FileUtils::SafeWriteAllText(P("save.txt"), "new"));
  EXPECT_EQ(Read(dir / "outside" / "target.txt"), "precious");
  EXPECT_FALSE(fs::is_symlink(dir / "save.txt"));
  EXPECT_EQ(Read(dir / "save.txt"), "new");
}

TEST_F(FileUtilsTest, AFailedWriteLeavesTheOldContentWhole) {
  Make("save.txt", std::string(100, 'o'));
  // Files may grow to 10 bytes only: the write fails part-way.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process when a file passes the limit. Ignored, it lets the write
  // return an error that the helper can handle.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered, so it can be raised again afterwards without special rights.
  small.rlim_cur = 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool written = FileUtils::SafeWriteAllText(P("save.txt"), std::string(50, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  // Limit and handler are restored before anything is checked, so that a failure report written to
  // a file is not cut off as well.
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  // Writing over the file in place would have emptied or changed it before the failure; the old
  // 100 bytes must all be there.
  EXPECT_EQ(Read(dir / "save.txt"), std::string(100, 'o'));
  EXPECT_EQ(Sorted(*FileUtils::GetAllFilesInFolder(dir.string())), Strings{P("save.txt")}) << "a temporary file stayed";
}

TEST_F(FileUtilsTest, ReadsTakeWholeLargeFilesAndRefuseNonRegularFiles) {
  // A whole file is read, whatever its size: over 64 MiB too.
  constexpr uintmax_t LARGE = (uintmax_t{64} << 20) + 1;
  Make("large.bin");
  fs::resize_file(dir / "large.bin", LARGE);  // sparse: costs no disk
  auto bytes = FileUtils::SafeReadAllBytes(P("large.bin"));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), LARGE);
  // Releases the 64 MiB before the test goes on.
  bytes.reset();
  EXPECT_FALSE(log.Contains("SafeReadAllBytes failed!"));
  // Opening a pipe to read normally blocks until something opens it to write, so a missing check
  // would show as a hang and not as a failed comparison.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_FALSE(FileUtils::SafeReadAllText(P("pipe")).has_value());  // returns, does not wait for a writer
  // This device never reaches an end. It is reached through a link, so the check has to look at
  // the target and not at the link.
  fs::create_symlink("/dev/zero", dir / "zero");
  EXPECT_FALSE(FileUtils::SafeReadAllBytes(P("zero")).has_value());
}

TEST_F(FileUtilsTest, ListingsDoNotFollowFileLinksOutOfTheFolder) {
  Make("outside/secret.txt");
  Make("tree/own.txt");
  fs::create_symlink(dir / "outside" / "secret.txt", dir / "tree" / "leak.txt");
  fs::create_symlink(dir / "tree" / "own.txt", dir / "tree" / "alias.txt");
  // What counts is where the link leads: alias.txt points to a file inside the tree and is listed
  // under its own name, while leak.txt points outside and is left out.
  EXPECT_EQ(Sorted(*FileUtils::GetAllFilesInFolder(P("tree"))), Sorted({P("tree/alias.txt"), P("tree/own.txt")}));
}

// Runs `check` in a child process that may not read what root may (root
// reads everything, and CI runs as root); nothing when privileges cannot be
// dropped.
std::optional<bool> AsUnprivileged(const std::function<bool()>& check) {
  pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    // The group goes first, because a process that has given up root may no longer change it. A
    // run that is not root skips the step and checks as the current user.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    bool ok = false;
    // The child must end here in every case. An exception that got out would carry on with the
    // parent's test run, including the cleanup that deletes the folder. The exit codes are 0 for
    // true, 1 for false, 2 for an exception and 3 for privileges that could not be dropped.
    try {
      ok = check();
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Code 3, or an end by a signal, means there is no answer; an exception, code 2, falls through
  // and counts as false.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 3) return std::nullopt;
  return WEXITSTATUS(status) == 0;
}

TEST_F(FileUtilsTest, ListingsSkipFoldersThatMayNotBeRead) {
  Make("tree/own.txt");
  Make("tree/sub/seen.txt");
  Make("tree/closed/hidden.txt");
  // The child needs to read and search each folder on the way down. The empty name stands for the
  // test's own folder, which may have been made with tighter permissions.
  for (const char* d : {"", "tree", "tree/sub"})
    fs::permissions(dir / d, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  for (const char* f : {"tree/own.txt", "tree/sub/seen.txt"})
    fs::permissions(dir / f, fs::perms::others_read, fs::perm_options::add);
  // Set last, when the file inside already exists; the teardown restores the owner's rights so
  // that the folder can be removed.
  fs::permissions(dir / "tree" / "closed", fs::perms::none);
  // Worked out before the fork, so the child only has to list and compare.
  Strings expected = Sorted({P("tree/own.txt"), P("tree/sub/seen.txt")});
  std::string root = P("tree");
  std::optional<bool> ok = AsUnprivileged([&] {
    // The closed folder is still named among the folders, because its parent can be read; only its
    // content stays out.
    return Sorted(*FileUtils::GetAllFilesInFolder(root)) == expected &&
           Sorted(FileUtils::GetAllDirsInFolder(root)) == Sorted({P("tree/closed"), P("tree/sub")});
  });
  // Where privileges cannot be dropped the check never ran, so the test is skipped and not counted
  // as passed.
  if (!ok) GTEST_SKIP() << "cannot drop privileges to nobody here";
  EXPECT_TRUE(*ok) << "an unreadable folder stopped the listing or showed its files";
}

}  // namespace
}  // namespace nf
