#include "RawBinaryParser.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#ifndef O_BINARY
#define O_BINARY 0
#endif

RawBinaryParser::Status RawBinaryParser::openInput(const std::string& path) {
    file_.reset();
    writeMode_ = false;
    fileStat_ = {};
    unread_ = 0;
    sizeChanged_ = false;
    standardStream_ = !path.empty() && path[0] == '-';
    if (standardStream_) {
        file_ = FileDescriptor(STDIN_FILENO, false);
        return Status::Ok;
    }
    // A folder or a device has no image size; it would fail only once the
    // flash has been erased. Refused before the open, which could wake a
    // device, and again on what was opened: the name may have changed hands
    // in between (a pipe opened without O_NONBLOCK would wait for a writer).
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) {
        error_ = errno;
        return Status::InvalidFile;
    }
    if (!S_ISREG(named.st_mode)) {
        error_ = EINVAL;
        return Status::InvalidFile;
    }
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_BINARY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY), true);
    if (!file.isOpen()) {
        error_ = errno;
        return Status::SystemError;
    }
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) {
        error_ = errno;
        return Status::SystemError;
    }
    if (!S_ISREG(opened.st_mode)) {
        error_ = EINVAL;
        return Status::InvalidFile;
    }
    fileStat_ = opened;
    unread_ = static_cast<uint64_t>(opened.st_size);
    file_ = std::move(file);
    return Status::Ok;
}

RawBinaryParser::Status RawBinaryParser::openOutput(const std::string& path) {
    file_.reset();
    writeMode_ = true;
    fileStat_ = {};
    standardStream_ = !path.empty() && path[0] == '-';
    if (standardStream_) {
        file_ = FileDescriptor(STDOUT_FILENO, false);
        return Status::Ok;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_BINARY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        error_ = errno;
        return Status::SystemError;
    }
    file_ = FileDescriptor(fd, true);
    return Status::Ok;
}

// Repeats partial reads; the bytes read, fewer than size only at the end.
long RawBinaryParser::readFully(uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(file_.get(), data + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error_ = errno;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<long>(done);
}

// A file gives exactly the size it had when it was opened: one that was cut
// short or grew since is no longer the image that was checked.
long RawBinaryParser::readBlock(uint8_t* data, size_t size) {
    if (writeMode_ || !file_.isOpen()) return -1;
    if (standardStream_) return readFully(data, size);
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size, unread_));
    const long got = readFully(data, wanted);
    if (got < 0) return -1;
    unread_ -= static_cast<uint64_t>(got);
    uint8_t beyond = 0;
    const long extra = unread_ == 0 ? readFully(&beyond, 1) : 0;
    if (extra < 0) return -1;
    if (static_cast<size_t>(got) < wanted || extra > 0) {
        sizeChanged_ = true;
        return -1;
    }
    return got;
}

bool RawBinaryParser::writeAll(const uint8_t* data, size_t size) {
    if (!writeMode_ || !file_.isOpen()) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(file_.get(), data + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            error_ = put < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(put);
        fileStat_.st_size += put;
    }
    return true;
}
