/*
 * Feeds command lines to ParseOptions through Parse and compares the outcome, the filled
 * ProgramOptions and the error text with what is expected. Tables of cases cover accepted,
 * conflicting and unusable options, each case parsed into fresh options so that none sees
 * another's values. Two tests start from text instead, the help and two source files, and hold the
 * parser, the help and the screen names to one another. The last looks at the version line alone.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace nf {
namespace {

// The arguments as typed, for a case's trace.
std::string CommandLine(const std::vector<const char*>& args) {
  std::string line;
  for (const char* a : args) line += std::string(a) + " ";
  return line;
}

ParseOutcome Parse(std::vector<const char*> args, ProgramOptions& out, std::string& error) {
  // args is a copy, so putting the program's name in front leaves the test's table alone:
  // {"--seed", "1"} reaches ParseOptions as three words, with the name in the place of argv[0].
  args.insert(args.begin(), "ninefold");
  return ParseOptions(static_cast<int>(args.size()), args.data(), out, error);
}

TEST(OptionsTest, TheNewOptionsParse) {
  struct Case {
    std::vector<const char*> args;
    ParseOutcome outcome;
    TerminalLog terminal;
    std::string assets;
  } cases[] = {
      {{}, ParseOutcome::Run, TerminalLog::Problems, ""},
      {{"--verbose"}, ParseOutcome::Run, TerminalLog::All, ""},
      {{"--quiet"}, ParseOutcome::Run, TerminalLog::None, ""},
      {{"--quiet", "--quiet"}, ParseOutcome::Run, TerminalLog::None, ""},
      {{"--verbose", "--quiet"}, ParseOutcome::Error, TerminalLog::All, ""},
      {{"--assets", "/opt/art"}, ParseOutcome::Run, TerminalLog::Problems, "/opt/art"},
      {{"--assets"}, ParseOutcome::Error, TerminalLog::Problems, ""},
      {{"--version"}, ParseOutcome::Version, TerminalLog::Problems, ""},
      {{"--seed", "1", "--version"}, ParseOutcome::Version, TerminalLog::Problems, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CommandLine(c.args));
    ProgramOptions out;
    std::string error;
    EXPECT_EQ(Parse(c.args, out, error), c.outcome) << error;
    // An error row asks only for a message. Its terminal and assets columns fill the table and are
    // not compared, so the All beside "--verbose", "--quiet" claims nothing.
    if (c.outcome == ParseOutcome::Error) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(out.terminal, c.terminal);
    EXPECT_EQ(out.assets, c.assets);
  }
}

// Every option the help names is one the parser knows, and each says its
// default (the two that only print say they exit).
TEST(OptionsTest, TheHelpListsEveryOptionWithItsDefault) {
  std::istringstream usage(UsageText());
  std::vector<std::string> named;
  std::string line, entry;
  // Judges the entry gathered so far and empties it. An empty entry is passed over, so calling
  // this on lines that belong to no entry does no harm.
  auto finish = [&] {
    if (entry.empty()) return;
    std::string option = entry.substr(0, entry.find(' '));
    named.push_back(option);
    EXPECT_TRUE(entry.find("(default:") != std::string::npos || entry.find("and exit") != std::string::npos)
        << option << " says no default";
    const char* value = "1";
    if (option == "--window") value = "100x100";
    std::vector<const char*> args{option.c_str(), value};
    ProgramOptions out;
    std::string error;
    // The outcome is left unread: an option may refuse the value or take none, and only a name the
    // parser does not know counts as a failure here.
    Parse(args, out, error);
    EXPECT_EQ(error.find("unknown option '" + option), std::string::npos) << option;
    entry.clear();
  };
  // An entry opens on its option line, takes in further lines indented by five spaces or more, and
  // is judged when something else follows. Cutting at "--" turns "  -h, --help" into "--help"; its
  // ", --" stands at position 4.
  while (std::getline(usage, line)) {
    // "  --name ..." or, with a short name, "  -n, --name ...".
    if (line.rfind("  --", 0) == 0 || (line.rfind("  -", 0) == 0 && line.find(", --") == 4)) {
      finish();
      entry = line.substr(line.find("--"));
    } else if (!entry.empty() && line.rfind("     ", 0) == 0) {
      entry += line;
    } else {
      finish();
    }
  }
  finish();
  // The loop above checks what the help names; this checks that nothing in the list is left out,
  // and it fails too if no entry was recognised.
  for (const char* option : {"--headless", "--frames", "--screenshot", "--window", "--data-dir", "--assets", "--seed",
                             "--autoplay", "--show", "--player", "--balance", "--tables", "--report", "--jobs",
                             "--verbose", "--quiet", "--version", "--help"})
    EXPECT_NE(std::find(named.begin(), named.end(), option), named.end()) << option << " is not in the help";
  EXPECT_NE(UsageText().find("Exit status:"), std::string::npos);
}

TEST(OptionsTest, TheBalancingOptionsParse) {
  // --balance may stand without a number and then means 1000; a following option such as --player
  // is not taken for its value. Without --balance the field stays 0, as in the --autoplay row.
  // --report and --tables are refused without it, and --autoplay and --show beside it.
  struct Case {
    std::vector<const char*> args;
    ParseOutcome outcome;
    int balance;
    Strategy player;
  } cases[] = {
      {{"--balance"}, ParseOutcome::Run, 1000, Strategy::BuiltIn},
      {{"--balance", "20"}, ParseOutcome::Run, 20, Strategy::BuiltIn},
      {{"--balance", "--player", "random"}, ParseOutcome::Run, 1000, Strategy::Random},
      {{"--balance", "5", "--tables", "t", "--report", "r", "--jobs", "2"}, ParseOutcome::Run, 5, Strategy::BuiltIn},
      {{"--autoplay", "3", "--player", "random"}, ParseOutcome::Run, 0, Strategy::Random},
      {{"--balance", "0"}, ParseOutcome::Error, 0, Strategy::BuiltIn},
      {{"--balance", "many"}, ParseOutcome::Error, 0, Strategy::BuiltIn},
      {{"--player", "greedy"}, ParseOutcome::Error, 0, Strategy::BuiltIn},
      {{"--report", "r"}, ParseOutcome::Error, 0, Strategy::BuiltIn},
      {{"--tables", "t"}, ParseOutcome::Error, 0, Strategy::BuiltIn},
      {{"--balance", "--jobs", "0"}, ParseOutcome::Error, 0, Strategy::BuiltIn},
      {{"--balance", "--autoplay", "2"}, ParseOutcome::Error, 0, Strategy::BuiltIn},
      {{"--balance", "--show", "home"}, ParseOutcome::Error, 0, Strategy::BuiltIn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CommandLine(c.args));
    ProgramOptions out;
    std::string error;
    ASSERT_EQ(Parse(c.args, out, error), c.outcome) << error;
    if (c.outcome == ParseOutcome::Error) continue;
    EXPECT_EQ(out.balance, c.balance);
    EXPECT_EQ(out.player, c.player);
  }
}

// Every value the program cannot use is refused at once, naming the option,
// never taken silently.
TEST(OptionsTest, EachBadValueIsRefusedNamingItsOption) {
  struct Case {
    std::vector<const char*> args;
    const char* names;
  } cases[] = {
      {{"--show", "nope"}, "--show"},
      {{"--show", ""}, "--show"},
      {{"--show=nope"}, "--show"},
      {{"--screenshot", ""}, "--screenshot"},
      {{"--screenshot", "x.jpg"}, "--screenshot"},
      {{"--screenshot", ".png"}, "--screenshot"},
      {{"--screenshot=shot"}, "--screenshot"},
      {{"--data-dir", ""}, "--data-dir"},
      {{"--data-dir="}, "--data-dir"},
      {{"--assets", ""}, "--assets"},
      {{"--record-input", ""}, "--record-input"},
      {{"--replay-input="}, "--replay-input"},
      {{"--frames", "0"}, "--frames"},
      {{"--frames=ten"}, "--frames"},
      {{"--window", "100"}, "--window"},
      {{"--seed", "-1"}, "--seed"},
      {{"--autoplay", "many"}, "--autoplay"},
      {{"--headless=yes"}, "--headless"},
      {{"--help=me"}, "--help"},
      {{"--frames"}, "--frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CommandLine(c.args));
    ProgramOptions out;
    std::string error;
    EXPECT_EQ(Parse(c.args, out, error), ParseOutcome::Error);
    // rfind from position 0 can match only at the beginning, so the message has to open with the
    // option's name, not merely contain it.
    EXPECT_EQ(error.rfind(c.names, 0), 0u) << error;
  }
}

// "--name=value" is "--name value"; the short names are -h and -V.
TEST(OptionsTest, ValuesAfterAnEqualsSignAndTheShortNames) {
  ProgramOptions out;
  std::string error;
  ASSERT_EQ(Parse({"--frames=7", "--screenshot=a/b.PNG", "--show=game", "--data-dir=/tmp/d=1", "--window=300x400"},
                  out, error),
            ParseOutcome::Run)
      << error;
  EXPECT_EQ(out.frames, 7);
  EXPECT_EQ(out.screenshot, "a/b.PNG");
  EXPECT_EQ(out.show, "game");
  // Only the first equals sign splits the word, so the value keeps the one of its own.
  EXPECT_EQ(out.dataDir, "/tmp/d=1");
  EXPECT_EQ(out.width, 300);
  EXPECT_TRUE(out.windowGiven);
  // These go into a parse of their own because --balance is refused together with --show.
  ProgramOptions balance;
  ASSERT_EQ(Parse({"--balance=9", "--jobs=2"}, balance, error), ParseOutcome::Run) << error;
  EXPECT_EQ(balance.balance, 9);
  EXPECT_EQ(balance.jobs, 2);
  ProgramOptions plain;
  EXPECT_EQ(Parse({"-V"}, plain, error), ParseOutcome::Version);
  EXPECT_EQ(Parse({"-h"}, plain, error), ParseOutcome::Help);
  EXPECT_FALSE(plain.windowGiven);
  for (const char* text : {"-h, --help", "-V, --version", "--name=value", "is created", "128 + N",
                           "another ninefold"})
    EXPECT_NE(UsageText().find(text), std::string::npos) << text;
}

// Every screen the screenshot script and the built-in player picture is one
// --show takes, and the help names it.
TEST(OptionsTest, EveryScreenThePlayerOpensIsOneShowTakes) {
  std::set<std::string> shown;
  for (const char* file : {"/tools/screenshots.sh", "/app/autoplay.cpp"}) {
    // A file that cannot be read gives empty text and adds no names. The check after the loop
    // stops the test when neither file gave one.
    std::ifstream in(std::string(NINEFOLD_SOURCE_DIR) + file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Finds a lower-case word after "--show " or after screen == and an opening quote. Group 1
    // holds the bare name, so screen == "game" adds game.
    const std::regex named(R"((?:--show |screen == ")([a-z]+))");
    for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it) shown.insert((*it)[1]);
  }
  ASSERT_FALSE(shown.empty());
  for (const std::string& screen : shown) {
    SCOPED_TRACE(screen);
    ProgramOptions out;
    std::string error;
    EXPECT_EQ(Parse({"--show", screen.c_str()}, out, error), ParseOutcome::Run) << error;
    EXPECT_NE(UsageText().find(screen), std::string::npos);
  }
  // The other direction: each entry of SHOW_SCREENS has to turn up in one of the two files.
  for (std::string_view screen : SHOW_SCREENS) EXPECT_TRUE(shown.count(std::string(screen))) << screen << " opens nothing";
}

TEST(OptionsTest, TheVersionLineIsNameAndVersion) {
  std::string v = VersionText();
  EXPECT_EQ(v.rfind("ninefold ", 0), 0u);
  EXPECT_EQ(v.back(), '\n');
  // The first newline must also be the last character, which makes the text exactly one line: in
  // "ninefold 1.2\n" it stands at 12 and the size is 13.
  EXPECT_EQ(v.find('\n'), v.size() - 1);
}

}  // namespace
}  // namespace nf
