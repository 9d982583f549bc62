// The fast angle sort against the plain exchange loop it replaces: the same
// bytes, including which of several points of equal angle ends up where.
#include "ExchangeOrderSort.h"
#include "KalmeroDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using kalmero::ExchangeOrderSort;

void exchangeLoop(std::vector<node_info>& a) {
    for (size_t i = 0; i + 1 < a.size(); ++i)
        for (size_t k = i + 1; k < a.size(); ++k)
            if (a[i].angle > a[k].angle) std::swap(a[i], a[k]);
}

// Every point is told apart by its stamp and distance, so any difference in
// the order of equal angles shows in the bytes.
std::vector<node_info> withAngles(const std::vector<int>& angles) {
    std::vector<node_info> nodes(angles.size());
    for (size_t i = 0; i < angles.size(); ++i) {
        nodes[i].quality = i == 0 ? 41 : 42;
        nodes[i].angle = static_cast<uint16_t>(angles[i] * 2 + 1);
        nodes[i].distance = static_cast<uint16_t>(1 + i % 60000);
        nodes[i].stamp = 1000 + i;
    }
    return nodes;
}

std::string firstDifference(const std::vector<node_info>& got, const std::vector<node_info>& expected) {
    for (size_t i = 0; i < expected.size(); ++i) {
        if (std::memcmp(&got[i], &expected[i], sizeof(node_info)) != 0)
            return "index " + std::to_string(i) + ": stamp " + std::to_string(got[i].stamp) + " instead of " +
                   std::to_string(expected[i].stamp);
    }
    return {};
}

// Revolutions of 2047 points in the orders that matter.
std::vector<int> revolutionAngles(const std::string& shape, std::mt19937& rng) {
    const int n = 2047;
    std::vector<int> angles(n);
    if (shape == "device order") {
        // Increasing, past 0 degrees once near the start, neighbours swapped
        // now and then, a few points landing on their neighbour's angle.
        for (int i = 0; i < n; ++i) angles[i] = (i * 23040 / n + 22900) % 23040;
        for (int i = 150; i + 1 < n; i += 150) std::swap(angles[i], angles[i + 1]);
        for (int i = 37; i + 1 < n; i += 97) angles[i + 1] = angles[i];
    } else if (shape == "shuffled") {
        for (int i = 0; i < n; ++i) angles[i] = i * 11;
        std::shuffle(angles.begin(), angles.end(), rng);
    } else if (shape == "reversed") {
        for (int i = 0; i < n; ++i) angles[i] = (n - i) * 11;
    } else if (shape == "all equal") {
        std::fill(angles.begin(), angles.end(), 4321);
    } else if (shape == "few angles shuffled") {
        for (int& a : angles) a = static_cast<int>(rng() % 7) * 1000;
    } else if (shape == "equal pairs reversed") {
        for (int i = 0; i < n; ++i) angles[i] = (n - i) / 2 * 11;
    } else if (shape == "equal angles between smaller ones") {
        // Every other point at one angle, the rest shuffled below it: the
        // most reordering of equal points the loop can do.
        for (int i = 0; i < n; ++i) angles[i] = i % 2 ? 20000 : i;
        std::vector<int> smaller;
        for (int i = 0; i < n; i += 2) smaller.push_back(angles[i]);
        std::shuffle(smaller.begin(), smaller.end(), rng);
        for (int i = 0; i < n; i += 2) angles[i] = smaller[i / 2];
    } else if (shape == "groups of equal angles shuffled") {
        for (int i = 0; i < n; ++i) angles[i] = i / 45 * 100;
        std::shuffle(angles.begin(), angles.end(), rng);
    }
    return angles;
}

TEST(ExchangeOrderSort, RevolutionsGiveTheExchangeLoopsBytes) {
    std::mt19937 rng(21);
    for (const char* shape : {"device order", "shuffled", "reversed", "all equal", "few angles shuffled",
                              "equal pairs reversed", "equal angles between smaller ones",
                              "groups of equal angles shuffled"}) {
        SCOPED_TRACE(shape);
        const std::vector<node_info> input = withAngles(revolutionAngles(shape, rng));
        std::vector<node_info> expected = input;
        exchangeLoop(expected);

        std::vector<node_info> sorted = input;
        ExchangeOrderSort::sort(sorted.data(), sorted.size());
        EXPECT_EQ(firstDifference(sorted, expected), "");

        // The revolution sort itself, on points that all have a distance.
        std::vector<node_info> revolution = input;
        ASSERT_EQ(kalmero::KalmeroDriver::sortRevolutionByAngle(revolution.data(), revolution.size()), 0);
        EXPECT_EQ(firstDifference(revolution, expected), "");
    }
}

// Every sequence of up to eight points over three angles: all the ways equal
// angles can sit between smaller and larger ones.
TEST(ExchangeOrderSort, EveryShortSequenceOfThreeAngles) {
    for (size_t n = 0; n <= 8; ++n) {
        size_t combinations = 1;
        for (size_t i = 0; i < n; ++i) combinations *= 3;
        for (size_t code = 0; code < combinations; ++code) {
            std::vector<int> angles(n);
            for (size_t i = 0, c = code; i < n; ++i, c /= 3) angles[i] = static_cast<int>(c % 3) * 10;
            const std::vector<node_info> input = withAngles(angles);
            std::vector<node_info> expected = input;
            exchangeLoop(expected);
            std::vector<node_info> sorted = input;
            ExchangeOrderSort::sort(sorted.data(), sorted.size());
            ASSERT_EQ(firstDifference(sorted, expected), "") << "n " << n << ", sequence " << code;
        }
    }
}

// The full range of the angle field, both bytes of the key.
TEST(ExchangeOrderSort, RandomFieldsWithManyTies) {
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        const size_t n = 1 + rng() % 400;
        const uint32_t distinct = 1 + rng() % 40;
        std::vector<node_info> input(n);
        for (size_t i = 0; i < n; ++i) {
            input[i].angle = static_cast<uint16_t>((rng() % distinct) * 1657 % 65536);
            input[i].stamp = i;
        }
        std::vector<node_info> expected = input;
        exchangeLoop(expected);
        std::vector<node_info> sorted = input;
        ExchangeOrderSort::sort(sorted.data(), sorted.size());
        ASSERT_EQ(firstDifference(sorted, expected), "") << "round " << round;
    }
}

}  // namespace
