// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace gridlume::testing {

// What a mono 16-bit WAV file's header claims, against what the file holds and what libsndfile
// reads from it. libsndfile quietly trusts the file over a header that claims too much, so the
// header's own figures are read here byte by byte.
struct WavCheck {
    bool riff = false;            // "RIFF....WAVE" with a data chunk found
    std::int64_t riff_size = -1;  // what the RIFF chunk claims
    std::int64_t file_size = -1;
    std::int64_t data_offset = -1;      // where the first frame starts
    std::int64_t header_frames = -1;    // what the data chunk claims
    std::int64_t file_frames = -1;      // whole frames from the data chunk's start to the end
    std::int64_t library_frames = -1;   // what libsndfile reads
    std::vector<std::int16_t> samples;  // as libsndfile reads them
};

inline std::uint32_t LittleEndian32(const std::vector<char>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

inline WavCheck CheckWav(const std::string& path) {
    WavCheck check;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    check.file_size = static_cast<std::int64_t>(bytes.size());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return check;
    }
    check.riff_size = LittleEndian32(bytes, 4);
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = LittleEndian32(bytes, at + 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            check.riff = true;
            check.data_offset = static_cast<std::int64_t>(at + 8);
            check.header_frames = size / 2;
            check.file_frames = (check.file_size - check.data_offset) / 2;
            break;
        }
        at += 8 + size + (size & 1);
    }
    SF_INFO info = {};
    if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info)) {
        check.library_frames = info.frames;
        check.samples.resize(static_cast<std::size_t>(info.frames));
        sf_read_short(file, check.samples.data(), info.frames);
        sf_close(file);
    }
    return check;
}

}  // namespace gridlume::testing
