// Requests counted by their source (address and port) over the last transaction lifetime (32 s),
// the time the library keeps each one's server transaction. Internal to sipengine/.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>

class CSourceWindow {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds kLifetime{32};

  // Forgets the requests counted a lifetime or more before tNow.
  void Expire(TimePoint tNow)
  {
    while (!m_counted.empty() && tNow - m_counted.front().first >= kLifetime) {
      auto it = m_bySource.find(m_counted.front().second);
      if (it != m_bySource.end() && --it->second == 0) m_bySource.erase(it);
      m_counted.pop_front();
    }
  }
  void Add(const std::string& strSource, TimePoint tNow)
  {
    m_counted.emplace_back(tNow, strSource);
    ++m_bySource[strSource];
  }
  size_t Total() const { return m_counted.size(); }
  size_t Sources() const { return m_bySource.size(); }
  size_t FromSource(const std::string& strSource) const
  {
    auto it = m_bySource.find(strSource);
    return it != m_bySource.end() ? it->second : 0;
  }

 private:
  std::deque<std::pair<TimePoint, std::string>> m_counted;  // oldest first
  std::unordered_map<std::string, size_t> m_bySource;       // no source with none
};
