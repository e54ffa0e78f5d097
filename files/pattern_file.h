// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "files/pattern_document.h"

namespace gridlume {

// Which file a name led to: the same device and inode are the same file, under any name or link.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The file `path` leads to through its symbolic links; none when nothing is there.
// Any thread.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// Reads and checks a whole pattern file. A refusal is one line naming the file as given and the
// first fault: "song.gridlume: pattern.Tone[3] is 40, outside 0..24". When `read` is given, it
// is set to the file that was read, whether or not it was accepted.
// Any thread.
Result<PatternDocument> ReadPatternFile(const std::string& path, FileIdentity* read = nullptr);

// The system calls a save goes through, so that tests can make one fail part-way.
struct FileCalls {
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
};
FileCalls SystemFileCalls();

// The folder `path` names a file in: "." for a bare name, "/" for a file at the root.
std::string FolderOf(const std::string& path);

// The name a write to `path` lands on: `path` itself when it is no symbolic link, else the name
// its links lead to, followed one by one, so that a link to a file not made yet still leads to
// that file. None when the links go round in a loop.
// Any thread.
std::optional<std::string> ResolvedLink(const std::string& path);

// Writes `bytes` to a new file beside the file `path` leads to, flushes it to disk and renames it
// over that file, so that a failure at any point leaves an old file as it was and a link stays a
// link. On failure the temporary file is gone and the failure is one line naming the file and
// the cause.
// With `same_file` given and holding a file (the one opened or saved last under that name), the
// write is refused unless `path` still leads to that file or to nothing at all: a link swapped
// in meanwhile must not turn a save into a write over someone else's file. On success it is set
// to the file written.
// Any thread.
Status WriteFileReplacing(const std::string& path, std::string_view bytes,
                          const FileCalls& calls = SystemFileCalls(),
                          std::optional<FileIdentity>* same_file = nullptr);

// Saves a document to `path` in the way above.
Status SavePatternFile(const std::string& path, const PatternDocument& document,
                       const FileCalls& calls = SystemFileCalls(),
                       std::optional<FileIdentity>* same_file = nullptr);

}  // namespace gridlume
