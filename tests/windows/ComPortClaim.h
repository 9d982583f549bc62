// A COM port number of the wine prefix that no other test uses meanwhile:
// tests run in parallel, each maps its own emulator there. A claim is a lock
// on a file in the prefix, so it ends with the process, however that ends.
#pragma once

#include <string>

class ComPortClaim {
public:
    // Claims the first free number from 20 on; ok() tells whether one was had.
    explicit ComPortClaim(const std::string& winePrefix);
    ~ComPortClaim();
    ComPortClaim(const ComPortClaim&) = delete;
    ComPortClaim& operator=(const ComPortClaim&) = delete;

    bool ok() const { return fd_ >= 0; }
    // "COM23" and the link wine reads it from, $WINEPREFIX/dosdevices/com23.
    std::string name() const;
    std::string linkPath() const;
    // A number in the claimed range that no emulator is mapped to.
    std::string unmappedName() const;

private:
    std::string prefix_;
    int number_ = 0;
    int fd_ = -1;
};
