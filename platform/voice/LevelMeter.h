// The microphone's loudness over fixed intervals, measured on the blocks as they pass.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace voice {

class CLevelMeter {
 public:
  explicit CLevelMeter(size_t nIntervalSamples) : m_nInterval(nIntervalSamples > 0 ? nIntervalSamples : 1) {}

  // Adds samples; true when an interval was completed by them (its figures are then those below).
  bool Add(const int16_t* pSamples, size_t nSamples)
  {
    bool bDone = false;
    for (size_t i = 0; i < nSamples; ++i) {
      const int n = std::abs(int(pSamples[i]));
      m_nPeakNow = std::max(m_nPeakNow, n);
      m_fSquares += double(n) * double(n);
      if (++m_nCount < m_nInterval) continue;
      m_nPeak = m_nPeakNow * 32767 / 32768;
      const double fMean = m_fSquares / (double(m_nCount) * 32768.0 * 32768.0);
      m_fRmsDb = fMean > 0 ? std::max(10.0 * std::log10(fMean), -100.0) : -100.0;
      m_nPeakNow = 0;
      m_fSquares = 0;
      m_nCount = 0;
      bDone = true;
    }
    return bDone;
  }
  void Reset() { *this = CLevelMeter(m_nInterval); }

  int Peak() const { return m_nPeak; }       // the last interval's peak, 0-32767
  double RmsDb() const { return m_fRmsDb; }  // its loudness, dB of full scale (-100 for silence)

 private:
  size_t m_nInterval;
  size_t m_nCount = 0;
  int m_nPeakNow = 0;
  double m_fSquares = 0;
  int m_nPeak = 0;
  double m_fRmsDb = -100.0;
};

}  // namespace voice
