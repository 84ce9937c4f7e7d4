// Data-file records (call log, phone book, IM log): UTF-16LE lines read one by one, split into
// ';' fields. The fields put back together give the line, and a line written is read back as it was.
#include <cstdio>
#include <string>

#include "shell/settings/DataFileLines.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

// The line as WriteLine writes it and ReadLine reads it back.
std::string WrittenAndRead(const std::string& strLine)
{
  char* pBuffer = nullptr;
  size_t nBuffer = 0;
  std::FILE* pOut = open_memstream(&pBuffer, &nBuffer);
  FUZZ_CHECK(pOut);
  WriteLine(pOut, strLine);
  std::fclose(pOut);
  std::FILE* pIn = fmemopen(pBuffer, nBuffer, "rb");
  FUZZ_CHECK(pIn);
  std::string strRead;
  const bool bRead = ReadLine(pIn, strRead);
  std::fclose(pIn);
  std::free(pBuffer);
  FUZZ_CHECK(bRead);
  return strRead;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
  if (nSize == 0) return 0;
  std::FILE* pFile = fmemopen(const_cast<uint8_t*>(pData), nSize, "rb");
  FUZZ_CHECK(pFile);
  std::string strLine;
  for (int nRecord = 0; nRecord < 2000 && ReadLine(pFile, strLine); ++nRecord) {
    std::string strJoined;
    int nPos = 0;
    int nFields = 0;
    while (nPos <= static_cast<int>(strLine.size())) {
      std::string strToken;
      const int nBefore = nPos;
      GetNextToken(strLine, ';', nPos, strToken);
      FUZZ_CHECK(nPos > nBefore);
      strJoined += (nFields++ ? ";" : "") + strToken;
    }
    FUZZ_CHECK(strJoined == strLine);
    // (a CR followed by one more character at the end of the file reads as an empty line or a
    // lone CR; neither comes back, as the reader ends the records there)
    if (strLine.find_first_not_of("\r\n") != std::string::npos) {
      FUZZ_CHECK(WrittenAndRead(strLine) == strLine);
    }
  }
  std::fclose(pFile);
  return 0;
}
