// Plain records that the scanner sends, as they lie on the wire
// (packed, little-endian).
#pragma once

#include <cstdint>

#pragma pack(push, 1)

// One measured point.
struct node_info {
    uint8_t quality;    // 41 on the first point of a revolution, 42 on the others
    uint16_t angle;     // 1/64 degree, shifted left by one, bit 0 set
    uint16_t distance;  // quarter millimetres; 0 = no measurement
    uint64_t stamp;     // nanoseconds since 1601-01-01 UTC
};

// The device's identity, as the device-information query answers it.
struct device_info {
    uint8_t model;
    uint16_t firmware;  // high byte major, low byte minor * 10 + patch
    uint8_t hardware;
    uint8_t serialNumber[16];  // one decimal digit per byte
};

struct device_health {
    uint8_t status;  // 0 good, 2 internal error, anything else bad
    uint16_t errorCode;
};

// A point in degrees and millimetres.
struct scan_point {
    uint8_t quality;  // the node's quality >> 2
    float angle;      // degrees
    float distance;   // millimetres
};

#pragma pack(pop)

static_assert(sizeof(node_info) == 13, "node_info is 13 bytes on the wire");
static_assert(sizeof(device_info) == 20, "device_info is 20 bytes on the wire");
static_assert(sizeof(device_health) == 3, "device_health is 3 bytes on the wire");
static_assert(sizeof(scan_point) == 9, "scan_point is 9 bytes");
