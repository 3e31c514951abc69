#pragma once
// Recording from the default input device into a wave file (8-bit mono, 11025 Hz). Nothing is
// reported: a stop without a start, or a path that cannot be written, saves nothing.
#include <string>

namespace modMCI {

void StartRecord();
// `path` is the file to write, used as one name whatever blanks it holds.
void StopRecord(const std::string& path);

}  // namespace modMCI
