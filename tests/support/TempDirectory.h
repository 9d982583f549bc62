// A fresh private folder under /tmp for a test's files, removed with
// everything in it at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();

    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // Writes the file and returns its path.
    std::string write(const std::string& name, const std::string& text) const;
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    // A whole file's bytes (none when it cannot be read).
    static std::vector<uint8_t> read(const std::string& path);

private:
    std::string path_;
};
