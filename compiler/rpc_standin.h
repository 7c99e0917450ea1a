// The hidden names under which a run's new files wait beside their
// targets where no nameless file can be made: ".stubwright-" followed by
// the host's name, the run's process id and its start time, and a random
// part. A later run on the same host can so tell the leftovers of a run
// that was killed (its process is gone, or is another process now) from
// the files of a run still at work, and removes the former.
#pragma once

#include <string>

// A hidden name in the folder that nothing has yet, most likely; attempt
// counts the names tried before.
std::string stand_in_name(const std::string& folder, unsigned attempt);

// Removes the stand-ins that runs on this host left in the folder when
// they were killed: regular files of this user whose run has ended.
void remove_dead_runs_stand_ins(const std::string& folder);
