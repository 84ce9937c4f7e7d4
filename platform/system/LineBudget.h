// Past a burst of lines a log takes them at a steady pace only and counts those it left out, so that a
// flood neither fills it within seconds nor pushes its first lines out.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <utility>

namespace platform::system {

class LineBudget {
 public:
  LineBudget(double dBurst, double dPerSecond) : m_dBurst(dBurst), m_dPerSecond(dPerSecond) { Reset(); }

  // A whole burst from now on (a log opened afresh).
  void Reset()
  {
    m_dLeft = m_dBurst;
    m_tCounted = std::chrono::steady_clock::now();
    m_nLeftOut = 0;
  }

  // Whether the next line may be written. Once dry, lines are left out until a second's worth has come
  // back: a note of them a second at most.
  bool Take()
  {
    const auto tNow = std::chrono::steady_clock::now();
    m_dLeft = std::min(m_dBurst, m_dLeft + std::chrono::duration<double>(tNow - m_tCounted).count() * m_dPerSecond);
    m_tCounted = tNow;
    if (m_dLeft < (m_nLeftOut > 0 ? m_dPerSecond : 1)) {
      ++m_nLeftOut;
      return false;
    }
    m_dLeft -= 1;
    return true;
  }

  // The lines left out before the one taken, to be noted ahead of it; counted afresh from here.
  size_t TakeLeftOut() { return std::exchange(m_nLeftOut, 0); }

 private:
  double m_dBurst;
  double m_dPerSecond;
  double m_dLeft = 0;
  std::chrono::steady_clock::time_point m_tCounted;
  size_t m_nLeftOut = 0;
};

}  // namespace platform::system
