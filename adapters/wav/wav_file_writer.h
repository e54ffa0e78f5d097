// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/failure.h"

struct sf_private_tag;

namespace gridlume {

// A mono 16-bit WAV file written through libsndfile.
// One thread at a time.
class WavFileWriter {
  public:
    WavFileWriter() = default;
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Writes into a new file beside the file `path` leads to (through symbolic links, even to a
    // file not made yet) that Commit puts in its place, so that a failed or abandoned write leaves
    // no output and no half-written old file. The new file has no name until then, so that even
    // a kill leaves nothing; where the file system cannot do that it has a hidden name, and a
    // later render into that folder removes such a file once it is stale. A failure says why in
    // a few words.
    Status OpenReplacing(const std::string& path, int rate);
    // Creates `path`, which must not exist yet, and writes it in place with its header kept up
    // to date, so that even a program killed mid-way leaves a playable file.
    Status OpenNew(const std::string& path, int rate);

    // Fails with the cause when fewer samples went in than were given (a full disk, a file size
    // limit). Writing then stops for good: the file is cut to the whole frames it holds, so that
    // its header tells exactly what is in it, and every later Write fails the same way.
    Status Write(std::span<const std::int16_t> samples);
    // Finishes the file: closes it and, when replacing, flushes it and renames it into place.
    Status Commit();
    // Drops the file; a replacing write leaves nothing behind, a new file is closed as it is.
    void Abandon();

    bool is_open() const { return file_ != nullptr; }
    // The frames in the file.
    std::int64_t frames() const { return frames_; }

  private:
    Status Attach(int fd, int rate);

    sf_private_tag* file_ = nullptr;
    int fd_ = -1;
    bool replacing_ = false;
    bool unnamed_ = false;  // the replacing file has no name in its folder yet
    std::string temporary_;
    std::string path_;
    std::int64_t frames_ = 0;
    std::int64_t header_bytes_ = 0;  // what the file held before its first frame
    Status stopped_;                 // why writing stopped, ok while it goes on
};

}  // namespace gridlume
