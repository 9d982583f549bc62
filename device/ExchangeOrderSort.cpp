#include "ExchangeOrderSort.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

// Sorted by angle the result is clear; what takes thought is the order in
// which the exchange loop leaves points of one angle v. Call the points with
// a smaller angle "smaller" and those with angle v "equal".
//
// 1. A pass of the loop carries the running minimum along the chain of points
//    that are smaller than everything before them: each link takes the place
//    of the next, the last (the minimum) goes to the front. Restricted to the
//    points of angle <= v this is exactly the pass the loop would make on
//    those points alone, so larger points never affect the equal ones.
// 2. Among the points <= v, while smaller points remain, a pass reorders the
//    equal points only when an equal point comes first: it takes the place of
//    the first smaller point, behind the equal points in front of that one.
//    Seen as a pattern of smaller and equal places, every pass just deletes
//    the first smaller place, so pass k finds in front of it the equal points
//    that originally preceded the k-th smaller point.
// 3. Once the smaller points are gone, the equal ones come out as they stand.
//
// With e1 .. em the equal points in their original order and g(j) the number
// of smaller points between e(j) and e(j+1) (after em for j = m), the loop's
// order is that of a queue: for j = 1 .. m append e(j), then move the front
// to the back g(j) times (g(j) mod j suffices).

namespace kalmero {

namespace {

using Index = uint32_t;

// Positions ordered by key, equal keys in position order: a two-pass radix
// sort on the bytes of the 16-bit key.
std::vector<Index> positionsByKey(const std::vector<uint16_t>& keys) {
    const Index n = static_cast<Index>(keys.size());
    std::vector<Index> from(n);
    std::vector<Index> to(n);
    for (Index i = 0; i < n; ++i) from[i] = i;
    for (int shift : {0, 8}) {
        Index start[257] = {};
        for (Index i = 0; i < n; ++i) ++start[((keys[i] >> shift) & 0xFF) + 1];
        for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
        for (Index i = 0; i < n; ++i) {
            const Index p = from[i];
            to[start[(keys[p] >> shift) & 0xFF]++] = p;
        }
        std::swap(from, to);
    }
    return from;
}

// Marked positions below a given one (a binary indexed tree).
class MarkedPositions {
public:
    explicit MarkedPositions(Index n) : tree_(size_t{n} + 1, 0) {}

    void mark(Index pos) {
        for (Index i = pos + 1; i < tree_.size(); i += i & (~i + 1)) ++tree_[i];
    }

    Index countBelow(Index pos) const {
        Index sum = 0;
        for (Index i = pos; i > 0; i -= i & (~i + 1)) sum += tree_[i];
        return sum;
    }

private:
    std::vector<Index> tree_;
};

// Puts the m positions of one angle (in position order) into the loop's order.
// smaller holds every position with a smaller angle, smallerTotal of them.
void arrangeEqualAngles(const Index* members, Index m, const MarkedPositions& smaller, Index smallerTotal,
                        std::vector<Index>& ring, Index* out) {
    ring.assign(m, 0);
    Index head = 0;
    Index size = 0;
    Index smallerBefore = 0;  // what comes before the first one never matters: one member cannot turn
    for (Index j = 0; j < m; ++j) {
        Index tail = head + size >= m ? head + size - m : head + size;
        ring[tail] = members[j];
        ++size;
        const Index smallerUpToNext = j + 1 < m ? smaller.countBelow(members[j + 1]) : smallerTotal;
        Index turns = (smallerUpToNext - smallerBefore) % size;
        smallerBefore = smallerUpToNext;
        if (size == m) {
            head = head + turns >= m ? head + turns - m : head + turns;
            continue;
        }
        // The ring has room behind the queue: move the front there.
        for (; turns > 0; --turns) {
            tail = head + size >= m ? head + size - m : head + size;
            ring[tail] = ring[head];
            head = head + 1 == m ? 0 : head + 1;
        }
    }
    for (Index t = 0; t < m; ++t) out[t] = ring[head + t >= m ? head + t - m : head + t];
}

bool hasEqualKeys(const std::vector<uint16_t>& keys, const std::vector<Index>& order) {
    for (size_t i = 1; i < order.size(); ++i) {
        if (keys[order[i]] == keys[order[i - 1]]) return true;
    }
    return false;
}

}  // namespace

void ExchangeOrderSort::sort(node_info* nodes, size_t count) {
    if (count < 2) return;
    const Index n = static_cast<Index>(count);
    std::vector<uint16_t> keys(n);
    for (Index i = 0; i < n; ++i) keys[i] = nodes[i].angle;
    // Nothing later is smaller than anything before it: the loop swaps nothing.
    if (std::is_sorted(keys.begin(), keys.end())) return;
    const std::vector<Index> byKey = positionsByKey(keys);

    std::vector<Index> order = byKey;
    if (hasEqualKeys(keys, byKey)) {
        MarkedPositions smaller(n);
        std::vector<Index> ring;
        for (Index start = 0; start < n;) {
            Index end = start + 1;
            while (end < n && keys[byKey[end]] == keys[byKey[start]]) ++end;
            if (end - start > 1) arrangeEqualAngles(&byKey[start], end - start, smaller, start, ring, &order[start]);
            for (Index i = start; i < end; ++i) smaller.mark(byKey[i]);
            start = end;
        }
    }

    const std::vector<node_info> original(nodes, nodes + n);
    for (Index i = 0; i < n; ++i) nodes[i] = original[order[i]];
}

}  // namespace kalmero
