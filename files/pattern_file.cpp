// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/pattern_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/one_line.h"

namespace gridlume {

namespace {

std::string Cause(int error) {
    return std::strerror(error);
}

// Closes the descriptor on every way out.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports whether the last buffered write reached the file.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

}  // namespace

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

std::optional<std::string> ResolvedLink(const std::string& path) {
    // As many links as the system itself follows before it calls it a loop.
    constexpr int kMostLinks = 40;
    std::string file = path;
    for (int followed = 0; followed <= kMostLinks; ++followed) {
        struct stat link = {};
        if (::lstat(file.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return file;
        std::string target(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 4096) + 1,
                           '\0');
        const ssize_t length = ::readlink(file.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return file;
        target.resize(static_cast<std::size_t>(length));
        file = target.starts_with('/') ? target : FolderOf(file) + "/" + target;
    }
    return std::nullopt;
}

FileCalls SystemFileCalls() {
    return {&::write, &::fsync, &::rename};
}

Result<PatternDocument> ReadPatternFile(const std::string& path, FileIdentity* read) {
    const auto refuse = [&path](const std::string& fault) {
        return Failure{Shown(path) + ": " + fault};
    };
    // O_NONBLOCK so that a pipe of that name is refused below instead of waiting for a writer;
    // reading a regular file is not affected by it.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return refuse(Cause(errno));
    struct stat info = {};
    if (::fstat(file.get(), &info) != 0) return refuse(Cause(errno));
    if (read != nullptr) *read = {info.st_dev, info.st_ino};
    if (S_ISDIR(info.st_mode)) return refuse("is a folder, not a pattern file");
    if (!S_ISREG(info.st_mode)) return refuse("is not a regular file");
    if (static_cast<std::size_t>(info.st_size) > kMaxPatternFileBytes) {
        return refuse("the file is larger than 1 MiB");
    }
    // One byte more than the limit is read, so that a file that grew since fstat is caught.
    std::string text(kMaxPatternFileBytes + 1, '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t got = ::read(file.get(), text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return refuse(Cause(errno));
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    text.resize(filled);
    Result<PatternDocument> parsed = ParsePatternDocument(text);
    if (!parsed.ok()) return refuse(parsed.why());
    return parsed;
}

Status WriteFileReplacing(const std::string& path, std::string_view bytes, const FileCalls& calls,
                          std::optional<FileIdentity>* same_file) {
    const auto fail = [&path](const std::string& cause) {
        return Failure{"cannot save " + Shown(path) + ": " + cause};
    };
    // Through a symbolic link to the file it names, so that the link stays a link, even when
    // that file is not there yet.
    const std::optional<std::string> resolved = ResolvedLink(path);
    if (!resolved) return fail(Cause(ELOOP));
    const std::string& file_path = *resolved;
    struct stat target = {};
    const bool replacing = ::stat(file_path.c_str(), &target) == 0;
    if (replacing) {
        if (S_ISDIR(target.st_mode)) return fail("it is a folder");
        // A device or a pipe would be swapped for a plain file by the rename, not written to.
        if (!S_ISREG(target.st_mode)) return fail("it is not a regular file");
    }
    // Asked before anything is written and again just before the rename, the moment that counts.
    const auto leads_elsewhere = [&path, &file_path, same_file] {
        if (same_file == nullptr || !same_file->has_value()) return false;
        struct stat now = {};
        if (::stat(file_path.c_str(), &now) == 0) {
            return FileIdentity{now.st_dev, now.st_ino} != **same_file;
        }
        // Any other fault meets the write below as well, which names it.
        if (errno != ENOENT) return false;
        // The file is gone: a new one may take the name that was opened, but not through a
        // link, which may have been put there since.
        return file_path != path;
    };
    const std::string elsewhere =
        "it now leads to another file than the one opened; Save As can write there";
    if (leads_elsewhere()) return fail(elsewhere);
    // In the target's own folder, so that the rename stays on one file system and is atomic.
    std::string temporary = FolderOf(file_path) + "/.gridlume-save-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return fail(Cause(errno));
    FileDescriptor file(fd);
    const auto fail_and_remove = [&](const std::string& cause) {
        ::unlink(temporary.c_str());
        return fail(cause);
    };
    // mkstemp makes the file private; a new pattern is as readable as any file the user saves,
    // and one saved over keeps the permissions it had, a private one staying private.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(file.get(), replacing ? target.st_mode & 07777 : 0666 & ~mask);
    struct stat written_file = {};
    if (::fstat(file.get(), &written_file) != 0) return fail_and_remove(Cause(errno));

    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t put = calls.write(file.get(), bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return fail_and_remove(Cause(errno));
        if (put == 0) return fail_and_remove("nothing more could be written");
        written += static_cast<std::size_t>(put);
    }
    if (calls.fsync(file.get()) != 0) return fail_and_remove(Cause(errno));
    if (!file.Close()) return fail_and_remove(Cause(errno));
    if (leads_elsewhere()) return fail_and_remove(elsewhere);
    if (calls.rename(temporary.c_str(), file_path.c_str()) != 0) {
        return fail_and_remove(Cause(errno));
    }
    // The rename itself reaches the disk only with its folder.
    FileDescriptor folder(::open(FolderOf(file_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    if (same_file != nullptr) *same_file = FileIdentity{written_file.st_dev, written_file.st_ino};
    return Success();
}

Status SavePatternFile(const std::string& path, const PatternDocument& document,
                       const FileCalls& calls, std::optional<FileIdentity>* same_file) {
    return WriteFileReplacing(path, SerializePatternDocument(document), calls, same_file);
}

}  // namespace gridlume
