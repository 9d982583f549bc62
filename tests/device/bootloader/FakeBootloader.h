// A scripted STM32 system bootloader on the master side of a pty: it answers
// the commands the driver sends, keeps a sparse memory (unwritten bytes read
// as 0xFF) and records what it was asked to do. Runs on its own thread;
// what it recorded is read after stop().
#pragma once

#include "PtyPair.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <thread>
#include <vector>

class FakeBootloader {
public:
    struct Options {
        std::vector<uint8_t> commands{0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x44,
                                      0x63, 0x73, 0x82, 0x92, 0xA1};
        uint8_t version = 0x31;
        std::vector<uint8_t> productId{0x04, 0x10};
        uint8_t wakeUpAnswer = 0x79;
        uint32_t pageSize = 1024;  // erased pages count from flashBase
        uint32_t flashBase = 0x08000000;
        int writeAckDelayMs = 0;   // delay of the ACK that ends a WRITE
        bool badCrcCheck = false;  // the CRC answer's check byte is wrong
    };

    struct EraseFrame {
        uint8_t code;
        std::vector<uint32_t> pages;  // empty for a mass erase
    };

    FakeBootloader(PtyPair& pty, Options options);
    ~FakeBootloader();

    void start();
    void stop();

    // Memory before start().
    void fill(uint32_t address, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> peek(uint32_t address, size_t size) const;

    std::vector<uint8_t> commandsSeen;          // codes of valid command frames
    std::vector<EraseFrame> erases;
    std::vector<std::vector<uint8_t>> writeFrames;  // WRITE data frames as received
    std::vector<uint32_t> goAddresses;
    std::atomic<bool> delayedAckSent{false};

private:
    void run();
    bool take(uint8_t* out, size_t size);
    bool takeAddress(uint32_t* address);
    void put(const std::vector<uint8_t>& bytes);
    void handle(uint8_t code);
    void erase(uint8_t code);
    uint32_t crcOf(uint32_t address, uint32_t length) const;

    PtyPair& pty_;
    Options options_;
    std::map<uint32_t, uint8_t> memory_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
