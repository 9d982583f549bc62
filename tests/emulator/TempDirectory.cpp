/*
 * Makes a uniquely named folder; path_ stays empty when that fails, and then nothing is removed.
 */
#include "TempDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace emulator_test {

TempDirectory::TempDirectory() {
    std::string pattern = "/tmp/emulator-test-XXXXXX";
    // mkdtemp() writes the final name over the X characters, so it needs a writable,
    // null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) != nullptr) {
        path_ = buffer.data();
    }
}

TempDirectory::~TempDirectory() {
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

}  // namespace emulator_test
