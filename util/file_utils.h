#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nf {

// Static file and folder operations. The Safe* ones catch every error, write
// one error line to the platform log and report failure by their result;
// the others let errors (std::filesystem::filesystem_error) reach the
// caller. Before writing, deleting, renaming or reading a file the Safe*
// operations clear its read-only mark, so such files do not stop them; here
// a file is read-only when its owner may not write it, and clearing the mark
// gives the owner write permission. Symbolic links are never followed to
// change a mark or to descend into a folder: a link is deleted or renamed as
// itself.
//
// Paths are used as given (relative ones against the working folder); an
// empty path stands for a missing one. No state; any thread, uncoordinated.
class FileUtils {
 public:
  static constexpr const char* AssetsFolderName = "Assets";

  // Every "\" replaced by "/", or back.
  static std::string FormatToForwardSlashPath(std::string_view path);
  static std::string FormatToSysFilePath(std::string_view path);
  // "Assets" followed by the rest of the absolute `full_path` (with "/"
  // separators, "." and ".." steps resolved) below the data folder, when it
  // lies in that folder; nothing otherwise. The data folder is the resource
  // root, as an absolute path; it matches whole path components only.
  static std::optional<std::string> FullPathToAssetPath(std::string_view full_path);
  // The last path component ("/" or "\" separated) from its last dot on,
  // ASCII lower-cased; empty when the component has no dot.
  static std::string GetFileExtension(std::string_view path);

  // Every file below `path`, at every depth, in the order the file system
  // delivers them, each as `path` joined with its path below it. Folders
  // that may not be read are skipped; a link to a file is listed only when
  // it leads to a file inside `path`. With
  // `extensions`, only files whose GetFileExtension is (or, with `exclude`,
  // is not) one of them, compared exactly, so list them lower-case with the
  // dot (".png"). Nothing for an empty path.
  static std::optional<std::vector<std::string>> GetSpecifyFilesInFolder(
      std::string_view path, const std::optional<std::vector<std::string>>& extensions, bool exclude);
  // Files below `path` whose names match the wildcard `pattern` ("*" any run,
  // "?" one character; "*.*" matches every name). Nothing for an empty path.
  static std::optional<std::vector<std::string>> GetSpecifyFilesInFolder(std::string_view path,
                                                                         std::string_view pattern);
  static std::optional<std::vector<std::string>> GetAllFilesInFolder(std::string_view path);
  // Every folder below `path`, at every depth (links to folders are not
  // listed, folders that may not be read are skipped); a missing folder throws.
  static std::vector<std::string> GetAllDirsInFolder(std::string_view path);

  // Creates the folder that is to hold `filePath`, with the chain above it.
  static void CheckFileAndCreateDirWhenNeeded(std::string_view filePath);
  static void CheckDirAndCreateWhenNeeded(std::string_view folderPath);

  // Whole-file writes, replacing the content; missing folders are created.
  // The content goes to a temporary file beside the target, which is then
  // renamed over it: a failure or crash leaves the old content whole, and a
  // link at the target is replaced, never written through. Lines each end
  // with LF; texts are written as their UTF-8 bytes.
  static bool SafeWriteAllBytes(std::string_view outFile, std::span<const uint8_t> outBytes);
  static bool SafeWriteAllLines(std::string_view outFile, const std::vector<std::string>& outLines);
  static bool SafeWriteAllText(std::string_view outFile, std::string_view text);

  // Whole-file reads, whatever the size; nothing without an error line when
  // the path is empty or names no regular file, nothing with one when what
  // is opened turns out not to be one. Texts are decoded as UTF-8 unless a byte-order mark
  // names UTF-16 or UTF-32; lines are split at CR LF, LF or CR.
  static std::optional<std::vector<uint8_t>> SafeReadAllBytes(std::string_view inFile);
  static std::optional<std::vector<std::string>> SafeReadAllLines(std::string_view inFile);
  static std::optional<std::string> SafeReadAllText(std::string_view inFile);

  // Deletes `dirPath` with everything in it, the entries listed before any
  // is deleted. A link (to a file or a folder) is deleted as itself, and so
  // is `dirPath` when it is one.
  static void DeleteDirectory(std::string_view dirPath);
  // Deletes the folder when it exists, then creates it empty.
  static bool SafeClearDir(std::string_view folderPath);
  static bool SafeDeleteDir(std::string_view folderPath);
  static bool SafeDeleteFile(std::string_view filePath);
  // Moves the file, never over an existing `destFileName`. True also when
  // the source does not exist; false without an error line for an empty
  // source.
  static bool SafeRenameFile(std::string_view sourceFileName, std::string_view destFileName);
  // Copies the file, replacing `toFile`; false without an error line when
  // `fromFile` is empty or names no file.
  static bool SafeCopyFile(std::string_view fromFile, std::string_view toFile);
};

}  // namespace nf
