// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "files/pattern_document.h"

namespace gridlume {

// Reads and checks a whole pattern file. A refusal is one line naming the file as given and the
// first fault: "song.gridlume: pattern.Tone[3] is 40, outside 0..24".
// Any thread.
ParsedPattern ReadPatternFile(const std::string& path);

// The system calls a save goes through, so that tests can make one fail part-way.
struct FileCalls {
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
};
FileCalls SystemFileCalls();

// The folder `path` names a file in: "." for a bare name, "/" for a file at the root.
std::string FolderOf(const std::string& path);

// The file a symbolic link at `path` leads to, or `path` itself when it is no link (or a broken
// one). Any thread.
std::string ResolvedLink(const std::string& path);

// Writes `bytes` to a new file beside `path`, flushes it to disk and renames it over `path`, so
// that a failure at any point leaves an old file as it was. On failure the temporary file is
// gone and the result is one line naming the file and the cause.
// Any thread.
std::optional<std::string> WriteFileReplacing(const std::string& path, std::string_view bytes,
                                              const FileCalls& calls = SystemFileCalls());

// Saves a document to `path` in the way above.
std::optional<std::string> SavePatternFile(const std::string& path,
                                           const PatternDocument& document,
                                           const FileCalls& calls = SystemFileCalls());

}  // namespace gridlume
