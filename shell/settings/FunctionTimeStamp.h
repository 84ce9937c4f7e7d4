// Scope timer: traces "<name> completed in <ms> milliseconds" when it goes out of scope.
#pragma once

#include <cstdint>
#include <string>

class CFunctionTimeStamp {
 public:
  explicit CFunctionTimeStamp(std::string strName);
  ~CFunctionTimeStamp();
  CFunctionTimeStamp(const CFunctionTimeStamp&) = delete;
  CFunctionTimeStamp& operator=(const CFunctionTimeStamp&) = delete;

 private:
  std::string m_strName;
  uint64_t m_nTicksPerMs;
  uint64_t m_nStart;
  uint64_t m_nEnd = 0;
};
