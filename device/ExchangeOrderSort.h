// Sorts points by their raw angle field into exactly the order that the plain
// exchange loop gives
//
//     for i in 0 .. n-2: for k in i+1 .. n-1: if a[i].angle > a[k].angle: swap(a[i], a[k])
//
// including where it puts points of equal angle (the loop is not stable), in
// O(n log n) for any input order instead of the loop's O(n^2).
#pragma once

#include "DeviceRecords.h"

#include <cstddef>

namespace kalmero {

class ExchangeOrderSort {
public:
    // count must stay below 2^32.
    static void sort(node_info* nodes, size_t count);
};

}  // namespace kalmero
