/*
 * Tests the script that derives apt source entries from binary ones, and guards the project
 * against naming an archive itself. The first test writes small apt files to a fresh folder, runs
 * the script on each and compares the whole output, so order and blank lines count too. The second
 * walks the source tree and searches its text files line by line.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace nf {
namespace {

namespace fs = std::filesystem;

// What tools/deb-src-entries prints for `args`.
std::string Entries(const std::string& args) {
  // The arguments reach the shell as they stand, so callers quote their paths. Error output is
  // joined in, which makes an unexpected message fail the comparison.
  std::string command = std::string(NINEFOLD_SOURCE_DIR) + "/tools/deb-src-entries " + args + " 2>&1";
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 512> buffer{};
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  // Closing the pipe also waits for the script and yields its exit status, so a failed run is
  // reported along with what it printed.
  EXPECT_EQ(::pclose(pipe), 0) << out;
  return out;
}

// The deb-src entries come from the machine's own deb entries, in both of
// apt's forms, with their keys; nothing is added that is there already.
TEST(DebSrcEntriesTest, EachDebEntryGetsItsSourceEntryInEitherForm) {
  fs::path dir = test::FreshFolder("nf_debsrc");
  // Held apart from the words deb and URIs: the search in the second test matches an address
  // written straight after them.
  const std::string a = "http://a.example/debian", b = "http://b.example/debian", c = "http://c.example/repo";
  // In the first case the two suites of one archive share their components and key, so they merge
  // into one entry; the arch option and the comments are dropped, and the suite `./` gets no
  // Components line. In the third, one entry with two addresses becomes two entries, while the
  // disabled entry and the one that already lists deb-src give nothing.
  struct Case {
    const char* name;
    std::string file, text, expected;
  } cases[] = {
      {"one-line, with options and comments", "sources.list",
       "# deb " + c + " old main\n"
       "deb [arch=amd64 signed-by=/keys/a.gpg] " + a + " bookworm main contrib\n"
       "deb [ signed-by=/keys/a.gpg ] " + a + " bookworm-updates main contrib  # updates\n"
       "deb " + c + " ./\n",
       "Types: deb-src\nURIs: " + a + "\nSuites: bookworm bookworm-updates\nComponents: main contrib\n"
       "Signed-By: /keys/a.gpg\n\nTypes: deb-src\nURIs: " + c + "\nSuites: ./\n"},
      {"one-line, a suite that has its sources already", "x.list",
       "deb " + a + " bookworm main\ndeb-src " + a + " bookworm main\ndeb " + a + " bookworm-updates main\n",
       "Types: deb-src\nURIs: " + a + "\nSuites: bookworm-updates\nComponents: main\n"},
      {"deb822, several of each, one disabled, one with both types", "y.sources",
       "Types: deb\nURIs: " + a + " " + b + "\nSuites: bookworm bookworm-updates\nComponents: main\n"
       "Signed-By: /keys/a.gpg\n\n"
       "Enabled: no\nTypes: deb\nURIs: " + c + "\nSuites: stable\nComponents: main\n\n"
       "# a comment\nTypes: deb deb-src\nURIs: " + c + "\nSuites: testing\nComponents: main\n",
       "Types: deb-src\nURIs: " + a + "\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /keys/a.gpg\n\n"
       "Types: deb-src\nURIs: " + b + "\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /keys/a.gpg\n"},
      {"deb822, a key written out", "z.sources",
       "Types: deb\nURIs: " + b + "\nSuites: stable\nComponents: main\nSigned-By:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n"
       " abc\n -----END PGP PUBLIC KEY BLOCK-----\n",
       "Types: deb-src\nURIs: " + b + "\nSuites: stable\nComponents: main\nSigned-By:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n"
       " .\n abc\n -----END PGP PUBLIC KEY BLOCK-----\n"},
      {"nothing but sources", "only.list", "deb-src " + a + " bookworm main\n", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::ofstream(dir / k.file) << k.text;
    EXPECT_EQ(Entries("'" + (dir / k.file).string() + "'"), k.expected);
  }
  // The file the entries are written to is not read back in.
  std::ofstream(dir / "ours.sources") << "Types: deb\nURIs: " + a + "\nSuites: sid\nComponents: main\n";
  // Had ours.sources been read, its suite sid would show up; only the entry due from x.list, left
  // in the folder by the loop above, may be printed.
  EXPECT_EQ(Entries("--skip '" + (dir / "ours.sources").string() + "' '" + (dir / "ours.sources").string() + "' '" +
                    (dir / "x.list").string() + "'"),
            "Types: deb-src\nURIs: " + a + "\nSuites: bookworm-updates\nComponents: main\n");
  fs::remove_all(dir);
}

// The project names no archive of its own: no file of it holds an apt entry
// with an address (every one is derived from the machine's configuration).
TEST(DebSrcEntriesTest, NoFileOfTheProjectHoldsAnArchiveAddress) {
  // Anywhere on a line: an entry may sit inside a script's quotes.
  const std::regex entry(R"(\b(deb|deb-src)\s+(\[[^\]]*\]\s+)?\w+://|URIs:\s*\w+://)");
  const fs::path root = NINEFOLD_SOURCE_DIR;
  std::vector<std::string> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    // Repository data, build output and installed modules are not searched, at whatever depth they
    // sit. Only folders are pruned by name: a file whose name starts with build is still read.
    if (it->is_directory() && (name.starts_with(".git") || name.starts_with("build") || name == "node_modules")) {
      it.disable_recursion_pending();
      continue;
    }
    // Files over 1000000 bytes are passed over; one of exactly that size is still searched.
    if (!it->is_regular_file() || it->file_size() > 1000000) continue;
    std::ifstream in(it->path());
    std::string line;
    // Counts from 1, so a hit reads as path and line the way editors show it.
    for (int number = 1; std::getline(in, line); ++number)
      if (std::regex_search(line, entry)) found.push_back(it->path().string() + ":" + std::to_string(number));
  }
  // The message is built only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(found.empty()) << found.front();
}

}  // namespace
}  // namespace nf
