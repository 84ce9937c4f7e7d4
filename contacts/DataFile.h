// Reading and writing the ';'-separated data files of the call log and the phone book.
//
// Reading keeps the records' rules (end of file, first empty line, a record limit); a line without
// ";" is a record with empty fields. A damaged line is skipped and the records after it are read:
// a line longer than kMaxDataLineUnits UTF-16 units, or one where a byte was lost or added (the
// next CR LF is found out of step). A last line without its line end and an odd trailing byte are
// not read. A byte-order mark that starts a line is skipped. Whatever reading could not take is
// kept beside the file as "<file>.bad" before the next rewrite replaces it. A rewrite first
// removes the temporary files that killed saves of other processes left beside the file.
#pragma once

#include <string>
#include <vector>

inline constexpr size_t kMaxDataLineUnits = 4096;

struct DataFileContent {
  std::vector<std::string> lines;  // UTF-8, without line ends
  bool bExists = false;            // the file is there
  bool bComplete = true;           // every byte of an existing file was taken
  int nFirstLeftOut = 0;           // the number of the first line not taken (from 1; 0: none)
};

DataFileContent ReadDataFileLines(const std::string& strFile, int nMaxLines);

// A text as a field: ";", CR, LF and the other control characters become blanks, and the text
// is cut (at a whole character) so that a full line stays within kMaxDataLineUnits.
std::string DataFileField(const std::string& strText);

// The file's bytes for these lines: UTF-16LE, each line followed by CR LF.
std::string DataFileBytes(const std::vector<std::string>& lines);

// Keeps the old file's data before a rewrite when reading could not take all of it. Copies the
// file to "<file>.bad", or where that holds a file kept earlier to the first free "<file>.bad.<n>"
// (n from 2; traced under strOwner); true when there was nothing to keep or the copy is written. A
// file that is gone needs nothing.
bool KeepDamagedDataFile(const std::string& strFile, const std::string& strOwner);

// Replaces the file by the lines atomically; a failure leaves the old file (traced, false).
bool RewriteDataFile(const std::string& strFile, const std::vector<std::string>& lines, const std::string& strOwner);
