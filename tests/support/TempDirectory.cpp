/*
 * Makes a uniquely named folder, writes and reads whole files in binary mode, and deletes the tree
 * on destruction.
 */
#include "TempDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

TempDirectory::TempDirectory() {
    char pattern[] = "/tmp/orvilune-test-XXXXXX";
    // path_ stays empty on failure, which ok() reports and the destructor checks before removing
    // anything.
    if (::mkdtemp(pattern) != nullptr) {
        path_ = pattern;
    }
}

TempDirectory::~TempDirectory() {
    if (!path_.empty()) {
        // Selects the overload that reports errors through its argument, so the destructor does
        // not throw for them.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

std::string TempDirectory::write(const std::string& name, const std::string& text) const {
    // The temporary stream is closed at the end of this statement, before the path is returned.
    std::ofstream(file(name), std::ios::binary) << text;
    return file(name);
}

std::string TempDirectory::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(file(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file(name);
}

std::vector<uint8_t> TempDirectory::read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
