// Shared helpers of the network tests: a private program folder, captured trace lines,
// the connection-test log.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace nettest {

// Moves this test program into a network namespace of its own with only a loopback
// interface, so that no packet can leave 127.0.0.0/8 and no port is shared with another
// program. False when the system does not allow it (the tests then share the host's loopback).
// Runs once, before the first test, from a test environment of this library.
bool InPrivateNetwork();

// Points VELORIN_HOME at a fresh folder for this test program (once) and captures the trace.
void PrepareProgramFolder();

// Everything traced since the last ClearTrace().
std::string CapturedTrace();
void ClearTrace();

// The connection-test log ("connect.txt") as it stands on disk.
std::string ConnectLogText();

// Number of times the text occurs in the other.
int CountOf(const std::string& strText, const std::string& strPart);

}  // namespace nettest
