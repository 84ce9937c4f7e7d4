// The program's byte scrambler and its hexadecimal text form (the password form that most
// provisioning operations receive, and the form the agent identifier is kept in).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Both return false, leaving the buffer untouched, for a null buffer or a length of 0.
bool ScrambleBytes(uint8_t* pBuffer, std::size_t nLength);
bool UnscrambleBytes(uint8_t* pBuffer, std::size_t nLength);

// The low 8 bits of each UTF-16 unit of the text, scrambled, as upper-case hex digit pairs
// appended to strHex. An empty text returns false and leaves strHex as it was.
// pszTag is accepted for the callers' sake and has no influence.
bool ScrambleToHex(const std::string& strText, std::string& strHex, const char* pszTag);
// The inverse: the unscrambled bytes up to the first zero byte, each read as one character
// U+0000..U+00FF. False (and strText emptied) for an empty hex text.
bool UnscrambleFromHex(const std::string& strHex, std::string& strText);
