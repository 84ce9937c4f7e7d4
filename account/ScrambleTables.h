// Constants of the password scrambler and of the stored-password key. The provisioning
// service holds the same values (tools/provisioning-service); change both together.
#pragma once

#include <array>
#include <cstdint>

// Fixed password whose MD5 keys the stored-password cipher (hashed as UTF-16LE).
inline constexpr char16_t kStoredPasswordKey[] = u"k7Qz#";

// Left-rotation count of byte j is kScrambleRotations[j % 13] % 8.
inline constexpr std::array<uint8_t, 13> kScrambleRotations = {3, 5, 1, 7, 2, 6, 4, 0, 5, 3, 7, 1, 6};

// Within each 14-byte block, byte l (0..6) swaps with byte 7 + kScramblePermutation[l].
inline constexpr std::array<uint8_t, 7> kScramblePermutation = {4, 2, 6, 0, 5, 1, 3};

// The third argument every caller passes to ScrambleToHex; it does not change the result.
inline constexpr const char* kScrambleTag = "Velorin";
