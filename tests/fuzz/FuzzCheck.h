// What every fuzz target shares: the libFuzzer entry point and a check that stops at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize);

// A property that must hold for every input; a failure aborts, so the fuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

// The same, showing a text that explains the input (the answer to an offer, say).
#define FUZZ_CHECK_SHOWING(cond, text)                                                           \
  do {                                                                                           \
    if (!(cond)) {                                                                               \
      std::fprintf(stderr, "%s:%d: check failed: %s\n---\n%s\n---\n", __FILE__, __LINE__, #cond, \
                   std::string(text).c_str());                                                   \
      std::abort();                                                                              \
    }                                                                                            \
  } while (0)
