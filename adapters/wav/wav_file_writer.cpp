// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/wav/wav_file_writer.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/pattern_file.h"

namespace gridlume {

WavFileWriter::~WavFileWriter() { Abandon(); }

std::string WavFileWriter::Attach(int fd, int rate) {
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    fd_ = fd;
    // The descriptor stays ours, so that Commit can flush it before the rename.
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr) {
        const std::string cause = sf_strerror(nullptr);
        ::close(fd_);
        fd_ = -1;
        if (replacing_) ::unlink(temporary_.c_str());
        return cause;
    }
    frames_ = 0;
    write_error_.clear();
    return {};
}

std::string WavFileWriter::OpenReplacing(const std::string& path, int rate) {
    Abandon();
    struct stat target = {};
    const bool replacing = ::stat(path.c_str(), &target) == 0;
    if (replacing) {
        if (S_ISDIR(target.st_mode)) return "it is a folder";
        // A device or a pipe would be swapped for a plain file by the rename, not written to.
        if (!S_ISREG(target.st_mode)) return "it is not a regular file";
    }
    // Through a symbolic link to the file it names, so that the link stays a link.
    path_ = replacing ? ResolvedLink(path) : path;
    temporary_ = FolderOf(path_) + "/.gridlume-render-XXXXXX";
    const int fd = ::mkstemp(temporary_.data());
    if (fd < 0) return std::strerror(errno);
    // As a new file would be, or with the permissions of the file it replaces.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, replacing ? target.st_mode & 07777 : 0666 & ~mask);
    replacing_ = true;
    return Attach(fd, rate);
}

std::string WavFileWriter::OpenNew(const std::string& path, int rate) {
    Abandon();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return std::strerror(errno);
    path_ = path;
    replacing_ = false;
    std::string error = Attach(fd, rate);
    if (error.empty()) sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    return error;
}

bool WavFileWriter::Write(std::span<const std::int16_t> samples) {
    if (file_ == nullptr) return false;
    const auto count = static_cast<sf_count_t>(samples.size());
    const sf_count_t written = sf_write_short(file_, samples.data(), count);
    frames_ += written;
    if (written != count && write_error_.empty()) write_error_ = sf_strerror(file_);
    return written == count;
}

std::string WavFileWriter::Commit() {
    if (file_ == nullptr) return "the file is not open";
    const int closed = sf_close(file_);
    file_ = nullptr;
    std::string error = closed == 0 ? std::string() : std::string(sf_error_number(closed));
    if (error.empty() && ::fsync(fd_) != 0) error = std::strerror(errno);
    if (::close(fd_) != 0 && error.empty()) error = std::strerror(errno);
    fd_ = -1;
    if (replacing_) {
        if (error.empty() && ::rename(temporary_.c_str(), path_.c_str()) != 0) {
            error = std::strerror(errno);
        }
        if (!error.empty()) ::unlink(temporary_.c_str());
        replacing_ = false;
    }
    return error;
}

void WavFileWriter::Abandon() {
    if (file_ != nullptr) {
        sf_close(file_);
        file_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (replacing_) {
        ::unlink(temporary_.c_str());
        replacing_ = false;
    }
}

}  // namespace gridlume
