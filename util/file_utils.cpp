/*
 * Handles paths, folder listings and whole-file reads, writes, copies, moves and deletions on top
 * of POSIX calls and std::filesystem. The Safe functions catch exceptions, log them with the path
 * and report false or nothing, whereas the listing, folder-creating and DeleteDirectory functions
 * let them through. A write passes through SafeWrite, which prepares the folder and permissions,
 * and then WriteWholeFile, which swaps the new content in by renaming. A read passes through
 * SafeRead and ReadWholeFile, and the text variants decode the bytes afterwards.
 */
#include "util/file_utils.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "engine/log.h"
#include "engine/resources.h"
#include "util/text_codec.h"

namespace nf {
namespace fs = std::filesystem;
namespace {

fs::path ToPath(std::string_view path) { return fs::path(std::string(path)); }

// Call it directly after the failing call, before anything else can overwrite errno.
[[noreturn]] void ThrowErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// The short message of an error: its system message when it has a code.
std::string ShortMessage(const std::exception& e) {
  // Filesystem errors derive from system_error, so they are shortened too, for example to "No such
  // file or directory". The callers log the path themselves.
  if (auto* sys = dynamic_cast<const std::system_error*>(&e)) return sys->code().message();
  return e.what();
}

// Gives the owner write permission. Applies to a regular file only: the
// target of a link is another file than the one named. Best effort: where
// the mark cannot be changed (another owner's file) the operation that
// follows reports its own failure, if any.
void ClearReadOnly(const fs::path& file) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(file, ec);
  if (ec || status.type() != fs::file_type::regular) return;
  if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add, ec);
}

// Writes beside `file` and renames the result over it: a crash leaves the
// old content or the new, never half of one, and a link at `file` is
// replaced as itself instead of being written through. A regular file that
// is replaced keeps its permissions (with owner write). The temporary name
// is short (at most 22 characters) whatever the target's, so any name the
// folder takes can be written.
void WriteWholeFile(const fs::path& file, std::string_view bytes) {
  // Shared by all threads of the process, so two simultaneous writes never pick the same number;
  // the process id keeps separate processes apart.
  static std::atomic<uint32_t> serial{0};
  struct stat existing {};
  // lstat looks at the link itself, so the mode of a link's target is not carried over to the new
  // file.
  bool keepMode = ::lstat(file.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  // The temporary file has to be in the target's folder because rename cannot cross file systems.
  // For a bare file name the folder is empty and the working directory is used.
  fs::path folder = file.parent_path();
  fs::path temp;
  int fd = -1;
  // A name left behind by a crashed run is passed over, not reused.
  for (int attempt = 0; fd < 0; ++attempt) {
    // The 22 characters are 3 for ".nf", 6 hex digits for a Linux process id below 2^22, 1 for the
    // dot, up to 8 for the serial and 4 for ".tmp".
    temp = folder / fmt::format(".nf{:x}.{:x}.tmp", static_cast<unsigned>(::getpid()), serial.fetch_add(1));
    // O_EXCL makes the call fail if the name exists in any form, even as a dangling link, so
    // another file is never opened by mistake.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only a name already taken is worth another try, and after 101 names that is given up as
    // well.
    if (fd < 0 && (errno != EEXIST || attempt == 100)) ThrowErrno("open");
  }
  auto fail = [&](const char* what) {
    // Saved first, since close and unlink may change errno. This lambda always throws, so the code
    // after a call to it runs only on success.
    int err = errno;
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    throw std::system_error(err, std::generic_category(), what);
  };
  // fchmod ignores the umask, which the mode given to open does not, so the old permission bits
  // come back exactly.
  if (keepMode && ::fchmod(fd, (existing.st_mode & 07777) | S_IWUSR) != 0) fail("fchmod");
  size_t done = 0;
  while (done < bytes.size()) {
    // write may accept fewer bytes than offered: if 4 of 10 are taken, the next round offers the
    // remaining 6 from offset 4. An interrupted call wrote nothing and is repeated.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write");
    }
    done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // pointing at incomplete content.
  if (::fsync(fd) != 0) fail("fsync");
  int closed = ::close(fd);
  // Cleared before the result is checked, so that `fail` does not close the number again when
  // another thread may already have received it.
  fd = -1;
  if (closed != 0) fail("close");
  // Up to this call the target is untouched, so any earlier failure costs only the temporary file.
  if (::rename(temp.c_str(), file.c_str()) != 0) fail("rename");
}

// Reads a whole regular file. Opened without blocking, so a FIFO or device
// put in its place is refused, not waited on.
std::string ReadWholeFile(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) ThrowErrno("open");
  struct stat info {};
  // Asks the open descriptor and not the path, so the check concerns the very file that is read
  // below.
  if (::fstat(fd, &info) != 0) {
    int err = errno;
    ::close(fd);
    throw std::system_error(err, std::generic_category(), "fstat");
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw std::runtime_error("not a regular file");
  }
  std::string bytes;
  // The size is only a hint for the allocation. The loop reads until end of file, so a file that
  // reports 0 or grows meanwhile is still read through.
  bytes.reserve(static_cast<size_t>(info.st_size));
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      int err = errno;
      ::close(fd);
      throw std::system_error(err, std::generic_category(), "read");
    }
    bytes.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// Moves `from` to `to`, refusing to replace anything at `to`.
void MoveNoReplace(const fs::path& from, const fs::path& to) {
  // The kernel checks and renames in one step here, and an occupied target fails with EEXIST.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  int err = errno;
  if (err == EINVAL || err == ENOSYS || err == EXDEV) {
    // No atomic form on this file system, or another device: check, then move.
    std::error_code ec;
    // The status of the name itself is used, so a dangling link at `to` also counts as occupied. A
    // status that cannot be determined refuses the move as well.
    if (fs::symlink_status(to, ec).type() != fs::file_type::not_found)
      throw std::system_error(EEXIST, std::generic_category(), "rename");
    if (err != EXDEV) {
      fs::rename(from, to);
      return;
    }
    // Without an overwrite option the copy throws if the target exists. The source is removed only
    // after the copy has succeeded.
    fs::copy_file(from, to, fs::copy_options::none);
    fs::remove(from);
    return;
  }
  throw std::system_error(err, std::generic_category(), "rename");
}

// Case-sensitive wildcard match: '*' any run of characters, '?' one.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // Remembers only the latest star and how far it reaches. For "*ab" on "aab", the star first
  // takes nothing, "a" matches, and "b" fails against the second "a"; the star then takes one
  // character and "ab" matches the rest.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      // Lets the star swallow one more character and retries the pattern just after it.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up, so whatever pattern is left after trailing stars means no match: "ab*"
  // accepts "ab", but "ab?" does not.
  return p == pattern.size();
}

// Whether the link `entry` leads to something inside `root` (canonical).
bool LinkStaysInside(const fs::path& link, const fs::path& root) {
  std::error_code ec;
  // Resolves every link on the way and fails for a dangling one, which therefore counts as
  // outside.
  fs::path target = fs::canonical(link, ec);
  if (ec) return false;
  // Compares whole components: below "/data/a", the target "/data/ab/x" differs at the second
  // name, where a plain text prefix would have matched.
  auto [rootEnd, targetAt] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  return rootEnd == root.end();
}

// Files below `root` at every depth. Links to folders are not descended,
// links to files count only when they stay inside `root`, and folders that
// may not be read are skipped.
template <class Keep>
std::vector<std::string> ListFiles(std::string_view root, Keep keep) {
  std::vector<std::string> files;
  fs::path top = ToPath(root);
  // Kept until the loop: if the root could not be resolved, every link is left out, as there is
  // nothing to compare it with.
  std::error_code ec;
  fs::path canonicalTop = fs::canonical(top, ec);
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(top, fs::directory_options::skip_permission_denied)) {
    // is_regular_file follows links, so a link to a file gets this far and is judged on the next
    // line. A root that does not exist makes the iterator throw.
    if (!entry.is_regular_file() || !keep(entry.path())) continue;
    if (entry.is_symlink() && (ec || !LinkStaysInside(entry.path(), canonicalTop))) continue;
    files.push_back(entry.path().string());
  }
  return files;
}

// Accepts "\n", "\r" and "\r\n", also mixed: "a\r\nb\rc\n" gives a, b and c. A final break adds no
// empty line, a blank line in the middle is kept, and an empty text has no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    // Skips the second half of a "\r\n" pair, which would otherwise produce an extra empty line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Here and in IsDir, the error code form turns a missing or unreachable path into false instead of
// an exception. Both follow links.
bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool IsDir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Common frame of the writing functions: `name` only labels the log line, and `write` receives the
// path once its folder exists. An empty path returns false without a log entry.
template <class F>
bool SafeWrite(const char* name, std::string_view outFile, F&& write) {
  if (outFile.empty()) return false;
  try {
    FileUtils::CheckFileAndCreateDirWhenNeeded(outFile);
    fs::path file = ToPath(outFile);
    ClearReadOnly(file);
    write(file);
    return true;
  } catch (const std::exception& e) {
    Log::Error(fmt::format("{0} failed! path = {1} with err = {2}", name, outFile, ShortMessage(e)));
    return false;
  }
}

// An empty path or a missing file gives nothing and logs nothing; only an exception is logged. The
// result alone does not tell the two apart.
template <class T, class F>
std::optional<T> SafeRead(const char* name, std::string_view inFile, F&& read) {
  if (inFile.empty()) return std::nullopt;
  try {
    fs::path file = ToPath(inFile);
    if (!IsFile(file)) return std::nullopt;
    ClearReadOnly(file);
    return read(file);
  } catch (const std::exception& e) {
    Log::Error(fmt::format("{0} failed! path = {1} with err = {2}", name, inFile, ShortMessage(e)));
    return std::nullopt;
  }
}

}  // namespace

std::string FileUtils::FormatToForwardSlashPath(std::string_view path) {
  std::string out(path);
  for (char& ch : out)
    if (ch == '\\') ch = '/';
  return out;
}

std::string FileUtils::FormatToSysFilePath(std::string_view path) {
  std::string out(path);
  for (char& ch : out)
    if (ch == '/') ch = '\\';
  return out;
}

std::optional<std::string> FileUtils::FullPathToAssetPath(std::string_view full_path) {
  std::string forward = FormatToForwardSlashPath(full_path);
  // Only rooted paths can be compared with the resource root, so relative ones and drive-letter
  // forms such as "C:/x" give nothing.
  if (forward.empty() || forward.front() != '/') return std::nullopt;
  // Works on the text alone: ".." is folded without resolving links. With the root "/p/Assets",
  // "/p/Assets/a/../b.png" becomes "/p/Assets/b.png", and the result is AssetsFolderName followed
  // by "/b.png".
  std::string normalised = fs::path(forward).lexically_normal().generic_string();
  while (normalised.size() > 1 && normalised.back() == '/') normalised.pop_back();
  // Normalised the same way as the input and stripped of its final slash, since the prefix
  // comparison below is purely textual.
  std::string dataPath = fs::absolute(Resources::Root()).lexically_normal().generic_string();
  while (dataPath.size() > 1 && dataPath.back() == '/') dataPath.pop_back();
  // The root matches whole path components only: "/a/Assets2" is not below "/a/Assets".
  if (dataPath.empty() || normalised.compare(0, dataPath.size(), dataPath) != 0) return std::nullopt;
  if (normalised.size() > dataPath.size() && normalised[dataPath.size()] != '/' && dataPath != "/")
    return std::nullopt;
  return AssetsFolderName + normalised.substr(dataPath.size());
}

std::string FileUtils::GetFileExtension(std::string_view path) {
  size_t separator = path.find_last_of("/\\");
  // Only the last component is searched, so the dot in "a.b/c" is not an extension. "x.tar.GZ"
  // gives ".gz", and ".profile" is returned whole.
  std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension(name.substr(dot));
  for (char& ch : extension)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return extension;
}

std::optional<std::vector<std::string>> FileUtils::GetSpecifyFilesInFolder(
    std::string_view path, const std::optional<std::vector<std::string>>& extensions, bool exclude) {
  if (path.empty()) return std::nullopt;
  if (!extensions) return ListFiles(path, [](const fs::path&) { return true; });
  return ListFiles(path, [&](const fs::path& file) {
    // Lower-cased and with its dot, so list entries must look like ".png"; "png" or ".PNG" match
    // nothing. An entry "" stands for files without an extension.
    std::string extension = GetFileExtension(file.string());
    bool listed = false;
    for (const std::string& e : *extensions) listed = listed || e == extension;
    // `exclude` inverts the choice: an empty list keeps every file when it is set and none when it
    // is not.
    return listed != exclude;
  });
}

std::optional<std::vector<std::string>> FileUtils::GetSpecifyFilesInFolder(std::string_view path,
                                                                           std::string_view pattern) {
  if (path.empty()) return std::nullopt;
  // "*.*" needs this special case, because as a plain wildcard it would demand a dot and miss a
  // name like "README".
  bool everything = pattern == "*.*" || pattern == "*";
  return ListFiles(path, [&](const fs::path& file) {
    return everything || WildcardMatch(pattern, file.filename().string());
  });
}

std::optional<std::vector<std::string>> FileUtils::GetAllFilesInFolder(std::string_view path) {
  return GetSpecifyFilesInFolder(path, std::nullopt, false);
}

std::vector<std::string> FileUtils::GetAllDirsInFolder(std::string_view path) {
  std::vector<std::string> dirs;
  // An unreadable subfolder is skipped, but a root that is empty or missing throws. Links to
  // folders are neither listed nor entered.
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(ToPath(path), fs::directory_options::skip_permission_denied))
    if (entry.is_directory() && !entry.is_symlink()) dirs.push_back(entry.path().string());
  return dirs;
}

void FileUtils::CheckFileAndCreateDirWhenNeeded(std::string_view filePath) {
  if (filePath.empty()) return;
  // Made absolute first, so a bare "a.txt" has the working directory as its parent and not an
  // empty path, which could not be created.
  fs::path folder = fs::absolute(ToPath(filePath)).parent_path();
  if (!fs::exists(folder)) fs::create_directories(folder);
}

void FileUtils::CheckDirAndCreateWhenNeeded(std::string_view folderPath) {
  if (folderPath.empty()) return;
  // The whole path is taken as a folder: "a/b" creates both levels, where the function above would
  // create only "a".
  fs::path folder = ToPath(folderPath);
  if (!fs::exists(folder)) fs::create_directories(folder);
}

bool FileUtils::SafeWriteAllBytes(std::string_view outFile, std::span<const uint8_t> outBytes) {
  return SafeWrite("SafeWriteAllBytes", outFile, [&](const fs::path& file) {
    WriteWholeFile(file, std::string_view(reinterpret_cast<const char*>(outBytes.data()), outBytes.size()));
  });
}

bool FileUtils::SafeWriteAllLines(std::string_view outFile, const std::vector<std::string>& outLines) {
  return SafeWrite("SafeWriteAllLines", outFile, [&](const fs::path& file) {
    std::string text;
    // Every line ends with a break, the last one too: "a" and "b" give "a\nb\n", and an empty list
    // gives an empty file.
    for (const std::string& line : outLines) {
      text += line;
      text += '\n';
    }
    WriteWholeFile(file, text);
  });
}

bool FileUtils::SafeWriteAllText(std::string_view outFile, std::string_view text) {
  return SafeWrite("SafeWriteAllText", outFile, [&](const fs::path& file) { WriteWholeFile(file, text); });
}

std::optional<std::vector<uint8_t>> FileUtils::SafeReadAllBytes(std::string_view inFile) {
  return SafeRead<std::vector<uint8_t>>("SafeReadAllBytes", inFile, [](const fs::path& file) {
    std::string bytes = ReadWholeFile(file);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  });
}

std::optional<std::vector<std::string>> FileUtils::SafeReadAllLines(std::string_view inFile) {
  return SafeRead<std::vector<std::string>>("SafeReadAllLines", inFile, [](const fs::path& file) {
    // SplitLines looks for single-byte breaks, so it must work on the decoded text and not on the
    // raw bytes.
    return SplitLines(DecodeUnicodeText(ReadWholeFile(file)));
  });
}

std::optional<std::string> FileUtils::SafeReadAllText(std::string_view inFile) {
  return SafeRead<std::string>("SafeReadAllText", inFile,
                               [](const fs::path& file) { return DecodeUnicodeText(ReadWholeFile(file)); });
}

void FileUtils::DeleteDirectory(std::string_view dirPath) {
  fs::path dir = ToPath(dirPath);
  // A link to a folder is removed as a link; the folder it leads to keeps its content.
  if (fs::is_symlink(dir)) {
    fs::remove(dir);
    return;
  }
  // Entries are collected before anything is deleted, because it is unspecified whether an open
  // directory iterator notices changes.
  std::vector<fs::path> files, folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    // Uses the entry's own type, so a link to a folder lands among the files and is unlinked, not
    // descended into.
    if (entry.symlink_status().type() == fs::file_type::directory) {
      folders.push_back(entry.path());
    } else {
      files.push_back(entry.path());
    }
  }
  for (const fs::path& file : files) {
    ClearReadOnly(file);
    fs::remove(file);
  }
  for (const fs::path& folder : folders) DeleteDirectory(folder.string());
  // remove takes only an empty folder, so this must come last. An exception further up leaves the
  // tree partly deleted.
  fs::remove(dir);
}

bool FileUtils::SafeClearDir(std::string_view folderPath) {
  if (folderPath.empty()) return true;
  try {
    fs::path folder = ToPath(folderPath);
    // A missing folder skips straight to creation. If the path is a link to a folder, the link is
    // removed and a real, empty folder takes its place.
    if (IsDir(folder)) DeleteDirectory(folderPath);
    fs::create_directories(folder);
    return true;
  } catch (const std::exception& e) {
    Log::Error(fmt::format("SafeClearDir failed! path = {0} with err = {1}", folderPath, ShortMessage(e)));
    return false;
  }
}

bool FileUtils::SafeDeleteDir(std::string_view folderPath) {
  try {
    // An empty path, or one that does not name a folder, is left alone and counts as success.
    if (!folderPath.empty() && IsDir(ToPath(folderPath))) DeleteDirectory(folderPath);
    return true;
  } catch (const std::exception& e) {
    Log::Error(fmt::format("SafeDeleteDir failed! path = {0} with err: {1}", folderPath, ShortMessage(e)));
    return false;
  }
}

bool FileUtils::SafeDeleteFile(std::string_view filePath) {
  try {
    fs::path file = ToPath(filePath);
    // A file that is already gone counts as success, so repeated calls are harmless.
    if (!filePath.empty() && IsFile(file)) {
      ClearReadOnly(file);
      fs::remove(file);
    }
    return true;
  } catch (const std::exception& e) {
    Log::Error(fmt::format("SafeDeleteFile failed! path = {0} with err: {1}", filePath, ShortMessage(e)));
    return false;
  }
}

bool FileUtils::SafeRenameFile(std::string_view sourceFileName, std::string_view destFileName) {
  if (sourceFileName.empty()) return false;
  try {
    fs::path source = ToPath(sourceFileName);
    // A missing source also returns true, so success does not prove that something moved. An
    // occupied destination makes MoveNoReplace throw, which ends in false.
    if (IsFile(source)) {
      ClearReadOnly(source);
      MoveNoReplace(source, ToPath(destFileName));
    }
    return true;
  } catch (const std::exception& e) {
    Log::Error(fmt::format("SafeRenameFile failed! path = {0} with err: {1}", sourceFileName, ShortMessage(e)));
    return false;
  }
}

bool FileUtils::SafeCopyFile(std::string_view fromFile, std::string_view toFile) {
  if (fromFile.empty() || !IsFile(ToPath(fromFile))) return false;
  try {
    CheckFileAndCreateDirWhenNeeded(toFile);
    fs::path source = ToPath(fromFile), target = ToPath(toFile);
    // Takes the error of a target that does not exist yet, in which case the comparison is false
    // and the copy goes ahead.
    std::error_code ec;
    if (fs::equivalent(source, target, ec))  // before the mark is touched: it is the source's
      throw fs::filesystem_error("copy onto itself", source, target, std::make_error_code(std::errc::file_exists));
    // The copy opens an existing target for writing, which a read-only mark would prevent.
    ClearReadOnly(target);
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    return true;
  } catch (const std::exception& e) {
    Log::Error(fmt::format("SafeCopyFile failed! formFile = {0}, toFile = {1}, with err = {2}", fromFile, toFile,
                           ShortMessage(e)));
    return false;
  }
}

}  // namespace nf
