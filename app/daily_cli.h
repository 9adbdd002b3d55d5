#pragma once

#include <string>

namespace nf {

struct ProgramOptions;

// --verify-daily FILE: replays a shared daily game on the board model from
// its day's seed; prints the score it really reaches and exits 0, or says
// why the file is not a valid game of that day and exits 1. Opens no window,
// no store and no log file.
int RunVerifyDaily(const ProgramOptions& options);

// --export-daily DATE FILE: writes the day's best finished daily game from
// the save store as a file --verify-daily checks. 1 when the store holds
// no finished daily of that day or FILE cannot be written.
int RunExportDaily(const ProgramOptions& options);

}  // namespace nf
