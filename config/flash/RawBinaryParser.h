// A raw binary image file: the input of a write, or the output of a read. A
// path that begins with '-' stands for the standard input or output, which
// are used but never closed.
#pragma once

#include "FileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>

class RawBinaryParser {
public:
    enum class Status {
        Ok,
        InvalidFile,  // an input that does not exist or is no regular file
        SystemError,  // the file could not be opened; see error()
    };

    // The image to write. Its size is the file's size (0 for the standard input).
    // The file is opened once, without waiting, and checked on what was opened,
    // so a name that changes hands after the check brings nothing else in.
    Status openInput(const std::string& path);
    // The file to read the flash into, created or truncated, readable and
    // writable by its owner only.
    Status openOutput(const std::string& path);

    bool writeMode() const { return writeMode_; }
    bool isStandardStream() const { return standardStream_; }
    // Input: the file's size. Output: the bytes written so far.
    uint64_t size() const { return static_cast<uint64_t>(fileStat_.st_size); }
    int error() const { return error_; }

    // Fills data with up to size bytes, repeating partial reads; fewer only at
    // the end of the image. -1 on a read error, on an output file, and when a
    // file turns out shorter or longer than size() (sizeChanged()).
    long readBlock(uint8_t* data, size_t size);
    // The file did not hold the size it had when it was opened.
    bool sizeChanged() const { return sizeChanged_; }
    // Writes all bytes, repeating partial writes; false on an error or on an
    // input file.
    bool writeAll(const uint8_t* data, size_t size);

private:
    long readFully(uint8_t* data, size_t size);

    FileDescriptor file_;
    bool writeMode_ = false;
    bool standardStream_ = false;
    struct stat fileStat_ {};
    uint64_t unread_ = 0;  // image bytes still to come (files only)
    bool sizeChanged_ = false;
    int error_ = 0;
};
