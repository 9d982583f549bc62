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
    // the end of the file. -1 on a read error or on an output file.
    long readBlock(uint8_t* data, size_t size);
    // Writes all bytes, repeating partial writes; false on an error or on an
    // input file.
    bool writeAll(const uint8_t* data, size_t size);

private:
    FileDescriptor file_;
    bool writeMode_ = false;
    bool standardStream_ = false;
    struct stat fileStat_ {};
    int error_ = 0;
};
