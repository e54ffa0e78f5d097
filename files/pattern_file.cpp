// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/pattern_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

namespace gridlume {

namespace {

std::string Cause(int error) { return std::strerror(error); }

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

std::string ResolvedLink(const std::string& path) {
    struct stat link = {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string file(resolved);
    std::free(resolved);
    return file;
}

FileCalls SystemFileCalls() { return {&::write, &::fsync, &::rename}; }

ParsedPattern ReadPatternFile(const std::string& path) {
    const auto refuse = [&path](const std::string& fault) {
        return ParsedPattern{std::nullopt, path + ": " + fault};
    };
    // O_NONBLOCK so that a pipe of that name is refused below instead of waiting for a writer;
    // reading a regular file is not affected by it.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return refuse(Cause(errno));
    struct stat info = {};
    if (::fstat(file.get(), &info) != 0) return refuse(Cause(errno));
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
    ParsedPattern parsed = ParsePatternDocument(text);
    if (!parsed.document) parsed.fault = path + ": " + parsed.fault;
    return parsed;
}

std::optional<std::string> WriteFileReplacing(const std::string& path, std::string_view bytes,
                                              const FileCalls& calls) {
    const auto fail = [&path](const std::string& cause) {
        return std::optional<std::string>("cannot save " + path + ": " + cause);
    };
    struct stat target = {};
    const bool replacing = ::stat(path.c_str(), &target) == 0;
    if (replacing) {
        if (S_ISDIR(target.st_mode)) return fail("it is a folder");
        // A device or a pipe would be swapped for a plain file by the rename, not written to.
        if (!S_ISREG(target.st_mode)) return fail("it is not a regular file");
    }
    // Through a symbolic link to the file it names, so that the link stays a link.
    const std::string file_path = replacing ? ResolvedLink(path) : path;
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
    if (calls.rename(temporary.c_str(), file_path.c_str()) != 0) {
        return fail_and_remove(Cause(errno));
    }
    // The rename itself reaches the disk only with its folder.
    FileDescriptor folder(::open(FolderOf(file_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    return std::nullopt;
}

std::optional<std::string> SavePatternFile(const std::string& path,
                                           const PatternDocument& document,
                                           const FileCalls& calls) {
    return WriteFileReplacing(path, SerializePatternDocument(document), calls);
}

}  // namespace gridlume
