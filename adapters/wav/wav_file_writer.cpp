// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapters/wav/wav_file_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>

#include "files/pattern_file.h"

namespace gridlume {

namespace {

// The hidden name a render's temporary has beside its output: this and six letters or digits.
constexpr std::string_view kTemporaryPrefix = ".gridlume-render-";
constexpr std::size_t kTemporarySuffix = 6;
// A temporary untouched this long and held by no render was left by one that was killed.
constexpr std::time_t kStaleSeconds = 60;

// libsndfile's words for a failure as one sentence of ours: "System error : No space left on
// device." says "No space left on device", and the full stop is left to the message around it.
std::string LibraryCause(std::string_view text) {
    constexpr std::string_view kSystem = "System error : ";
    if (text.starts_with(kSystem)) text.remove_prefix(kSystem.size());
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.remove_suffix(1);
    return std::string(text);
}

bool IsTemporaryName(std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix)) return false;
    if (name.size() != kTemporaryPrefix.size() + kTemporarySuffix) return false;
    for (const char c : name.substr(kTemporaryPrefix.size())) {
        const bool letter_or_digit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter_or_digit) return false;
    }
    return true;
}

// Removes what renders killed part-way (SIGKILL, a power cut) left in `folder` where the file
// system could not keep their temporaries nameless: regular files of this user under our own
// name pattern, untouched for a while and locked by no render still writing. Nothing else.
void RemoveStaleTemporaries(const std::string& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return;
    const int folder_fd = ::dirfd(listing);
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        if (!IsTemporaryName(entry->d_name)) continue;
        struct stat named = {};
        if (::fstatat(folder_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(named.st_mode) || named.st_uid != ::geteuid()) continue;
        if (named.st_mtime + kStaleSeconds > now) continue;
        const int fd = ::openat(folder_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened = {};
        const bool same = ::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev &&
                          opened.st_ino == named.st_ino;
        if (same && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlinkat(folder_fd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(listing);
}

// A nameless file in `folder` that can later be given a name, or -1 where the file system or the
// system cannot make one.
int OpenNameless(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // The name is given through /proc, which a minimal system may not have mounted.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (::access(proc.c_str(), F_OK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Gives the nameless file `fd` a hidden name of ours in `folder`, for the rename that puts it in
// place; the name, or none with errno set.
std::optional<std::string> LinkNameless(int fd, const std::string& folder) {
    constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char noise[kTemporarySuffix] = {};
        if (::getrandom(noise, sizeof noise, 0) != static_cast<ssize_t>(sizeof noise)) {
            return std::nullopt;
        }
        std::string name = folder + "/" + std::string(kTemporaryPrefix);
        for (const unsigned char n : noise) name += kLetters[n % (sizeof kLetters - 1)];
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return name;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

WavFileWriter::~WavFileWriter() {
    Abandon();
}

Status WavFileWriter::Attach(int fd, int rate) {
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    fd_ = fd;
    // The descriptor stays ours, so that Commit can flush it before the rename.
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr) {
        const std::string cause = LibraryCause(sf_strerror(nullptr));
        Abandon();
        return Failure{cause};
    }
    frames_ = 0;
    stopped_ = Success();
    // The header is written as the file opens; the frames follow it.
    struct stat opened = {};
    header_bytes_ = ::fstat(fd, &opened) == 0 ? opened.st_size : 0;
    return Success();
}

Status WavFileWriter::OpenReplacing(const std::string& path, int rate) {
    Abandon();
    // Through a symbolic link to the file it names, so that the link stays a link, even when
    // that file is not there yet.
    const std::optional<std::string> resolved = ResolvedLink(path);
    if (!resolved) return Failure{std::strerror(ELOOP)};
    struct stat target = {};
    const bool replacing = ::stat(resolved->c_str(), &target) == 0;
    if (replacing) {
        if (S_ISDIR(target.st_mode)) return Failure{"it is a folder"};
        // A device or a pipe would be swapped for a plain file by the rename, not written to.
        if (!S_ISREG(target.st_mode)) return Failure{"it is not a regular file"};
    }
    path_ = *resolved;
    const std::string folder = FolderOf(path_);
    RemoveStaleTemporaries(folder);
    // Nameless until Commit names it, so that a render killed part-way leaves nothing behind.
    int fd = OpenNameless(folder);
    unnamed_ = fd >= 0;
    temporary_.clear();
    if (!unnamed_) {
        // A hidden name instead, which a later render removes should this one be killed.
        std::string named = folder + "/" + std::string(kTemporaryPrefix) + "XXXXXX";
        fd = ::mkstemp(named.data());
        if (fd < 0) return Failure{std::strerror(errno)};
        temporary_ = named;
    }
    // Held until the file is in its place, so that no other render takes it for a stale one.
    ::flock(fd, LOCK_EX);
    // As a new file would be, or with the permissions of the file it replaces.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, replacing ? target.st_mode & 07777 : 0666 & ~mask);
    replacing_ = true;
    return Attach(fd, rate);
}

Status WavFileWriter::OpenNew(const std::string& path, int rate) {
    Abandon();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return Failure{std::strerror(errno)};
    path_ = path;
    replacing_ = false;
    Status attached = Attach(fd, rate);
    if (attached.ok()) sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    return attached;
}

Status WavFileWriter::Write(std::span<const std::int16_t> samples) {
    if (file_ == nullptr) return Failure{"the file is not open"};
    if (!stopped_.ok()) return stopped_;
    const auto count = static_cast<sf_count_t>(samples.size());
    const sf_count_t written = sf_write_short(file_, samples.data(), count);
    if (written == count) {
        frames_ += written;
        return Success();
    }
    // After a short write libsndfile goes on counting what later writes do not put in the file,
    // and its header claims them. So the writing ends here, with the file cut to the whole
    // frames it really holds and the header saying so when the file is finished.
    stopped_ = Failure{LibraryCause(sf_strerror(file_))};
    frames_ += written;
    struct stat now = {};
    if (::fstat(fd_, &now) == 0) {
        frames_ = std::min<std::int64_t>(frames_, (now.st_size - header_bytes_) / 2);
    }
    sf_count_t kept = frames_;
    sf_command(file_, SFC_FILE_TRUNCATE, &kept, sizeof kept);
    return stopped_;
}

Status WavFileWriter::Commit() {
    if (file_ == nullptr) return Failure{"the file is not open"};
    const int closed = sf_close(file_);
    file_ = nullptr;
    std::string error = closed == 0 ? std::string() : LibraryCause(sf_error_number(closed));
    if (error.empty() && ::fsync(fd_) != 0) error = std::strerror(errno);
    if (!replacing_) {
        if (::close(fd_) != 0 && error.empty()) error = std::strerror(errno);
        fd_ = -1;
        if (!error.empty()) return Failure{error};
        return Success();
    }
    if (error.empty() && unnamed_) {
        if (const std::optional<std::string> named = LinkNameless(fd_, FolderOf(path_))) {
            temporary_ = *named;
        } else {
            error = std::strerror(errno);
        }
    }
    if (error.empty() && ::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = std::strerror(errno);
    }
    if (error.empty()) {
        // The rename itself reaches the disk only with its folder.
        const int folder = ::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        temporary_.clear();
    }
    // The file is flushed and in place, or it is removed here; the lock goes with the descriptor.
    Abandon();
    if (!error.empty()) return Failure{error};
    return Success();
}

void WavFileWriter::Abandon() {
    if (file_ != nullptr) {
        sf_close(file_);
        file_ = nullptr;
    }
    // Removed while still locked, so that no other render meanwhile takes it for a stale one.
    if (replacing_ && !temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    replacing_ = false;
    unnamed_ = false;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace gridlume
