// SPDX-License-Identifier: MIT
// The recording of --replay, read from its file.
#pragma once

#include <optional>
#include <string>

#include "recording.h"

// The recording in `path`, with the reports of `device` (or of the first device it names).
// A file that cannot be opened or read, or a recording the reader refuses, ends the tool
// with status 2 and a message that names the file (and the line).
recording::Recording LoadRecording(const std::string& path, std::optional<int> device);
