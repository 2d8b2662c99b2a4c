// Length and distance slots of the token alphabet, and the fixed code set.
//
// A match is coded as the slot of its length index (length - 2) and the slot
// of its distance index (distance - 1), each followed by extra bits that
// hold the index minus the slot's base. Length slot 31 is the exception: it
// carries the whole length index in 15 bits. These tables are the one place
// where the slot boundaries live; the emitters and readers of both sides take
// their base and bit count from here.
#pragma once

#include <array>
#include <cstdint>

#include "engine/core/core.h"

namespace core {

constexpr int kSlots = 32;
constexpr int kMaxLengthIndex = 32002;  // length 32004 cannot occur; slot 31 covers the rest
constexpr int kMaxDistanceIndex = 64005;
constexpr int kLongLengthSlot = 31;  // whole length index in 15 bits
constexpr int kLongSlotBits = 15;

struct Slot {
    std::uint16_t base;
    std::uint8_t extraBits;
};

constexpr std::array<Slot, kSlots> kLengthSlots{{
    {0, 0},   {1, 0},   {2, 0},   {3, 0},   {4, 0},   {5, 0},   {6, 0},   {7, 0},
    {8, 1},   {10, 1},  {12, 1},  {14, 1},  {16, 2},  {20, 2},  {24, 2},  {28, 2},
    {32, 3},  {40, 3},  {48, 3},  {56, 3},  {64, 4},  {80, 4},  {96, 4},  {112, 4},
    {128, 5}, {160, 5}, {192, 5}, {224, 5}, {256, 6}, {320, 7}, {448, 8}, {704, 15},
}};

constexpr std::array<Slot, kSlots> kDistanceSlots{{
    {0, 0},      {1, 0},      {2, 0},      {3, 0},      {4, 0},     {5, 1},     {7, 1},
    {9, 2},      {13, 2},     {17, 3},     {25, 3},     {33, 4},    {49, 4},    {65, 5},
    {97, 5},     {129, 6},    {193, 6},    {257, 7},    {385, 7},   {513, 8},   {769, 8},
    {1025, 9},   {1537, 9},   {2049, 10},  {3073, 10},  {4097, 11}, {6145, 11}, {8193, 12},
    {12289, 12}, {16385, 13}, {24577, 13}, {32769, 15},
}};

// The slot of an index by comparison with the slot boundaries in ascending
// order (methods 2, 3 and 4). Indexes above the last range stay in slot 31.
int lengthSlotOf(int lengthIndex);
int distanceSlotOf(int distanceIndex);

// The two byte tables of methods 0 and 1: one slot byte per length index
// 0..32002 and per distance index 0..64005. coreSetUp fills them into the
// previous-link arrays; both lookups give the same slot as the comparison.
void fillLengthSlotTable(std::uint8_t* table);    // kMaxLengthIndex + 1 bytes
void fillDistanceSlotTable(std::uint8_t* table);  // kMaxDistanceIndex + 1 bytes

// Fixed code set of method 0 and of entries with the fixed-code flag:
// literal/length lengths 8 for 0-143, 9 for 144-255, 7 for 256-279, 8 for
// 280-287, every distance slot 5; codes canonical.
void loadFixedCodes(LitLenCodes& litLen, DistCodes& dist);

}  // namespace core
