// Building points the way the scanner reports them.
#pragma once

#include "DeviceRecords.h"

#include <QVector>

#include <cstdint>
#include <initializer_list>

// angleField: 1/64 degree shifted left by one, bit 0 set; distanceField: quarter mm.
inline node_info makeNode(uint16_t angleField, uint16_t distanceField, uint64_t stamp = 0)
{
    node_info node{};
    node.quality = 42;
    node.angle = angleField;
    node.distance = distanceField;
    node.stamp = stamp;
    return node;
}

// The angle field for a whole number of 1/64 degrees.
inline uint16_t angleField(unsigned sixtyFourths)
{
    return static_cast<uint16_t>((sixtyFourths << 1) | 1);
}

// A revolution of the given points. Built by appending: GCC 12 misreads
// QVector's initializer-list constructor for packed records and warns.
inline QVector<node_info> revolution(std::initializer_list<node_info> nodes)
{
    QVector<node_info> result;
    result.reserve(int(nodes.size()));
    for (const node_info& node : nodes)
        result.append(node);
    return result;
}
