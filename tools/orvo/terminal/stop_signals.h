// The signals that end a run of the tool, and a run that stops between files when asked to.
#pragma once

namespace orvo {

// The tool's dispositions, set once at the start of main (a program that links the commands
// keeps its own):
// - SIGXFSZ is ignored: a write beyond the file size limit fails with EFBIG and is reported as
//   a failed write, with the temporary file removed, instead of ending the process there.
// - SIGPIPE: a closed pipe on standard output ends the run at once, without a message, with
//   status 1 (the results are incomplete), or between files after StopBetweenFiles; one on
//   standard error alone is ignored (the messages are lost, the results are not).
// - SIGINT and SIGTERM end the run as they always do, or, after StopBetweenFiles, the first one
//   asks it to stop between files and a second one ends it at once.
// A signal ignored when the tool starts (nohup, a script's background job) stays ignored.
void InstallStopSignals();

// From now on the signals above ask the run to stop: the command finishes the files in hand,
// begins no other, and ends as StopStatus says.
void StopBetweenFiles();

// True once a signal asked the run to stop.
bool StopRequested();

// The exit status of a run that a signal stopped: 128 + the signal for SIGINT (130) and SIGTERM
// (143), 1 for a closed pipe; 0 when none did.
int StopStatus();

// The signal's name for a message ("SIGINT"), or "" when none stopped the run.
const char* StopSignalName();

} // namespace orvo
