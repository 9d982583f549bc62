#include "RawBinaryParser.h"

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
    standardStream_ = !path.empty() && path[0] == '-';
    if (standardStream_) {
        file_ = FileDescriptor(STDIN_FILENO, false);
        return Status::Ok;
    }
    if (::stat(path.c_str(), &fileStat_) != 0) {
        error_ = errno;
        fileStat_ = {};
        return Status::InvalidFile;
    }
    // A folder or a device has no image size; it would fail only once the
    // flash has been erased.
    if (!S_ISREG(fileStat_.st_mode)) {
        error_ = EINVAL;
        fileStat_ = {};
        return Status::InvalidFile;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_BINARY | O_CLOEXEC);
    if (fd < 0) {
        error_ = errno;
        return Status::SystemError;
    }
    file_ = FileDescriptor(fd, true);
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

long RawBinaryParser::readBlock(uint8_t* data, size_t size) {
    if (writeMode_ || !file_.isOpen()) return -1;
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
