// Descriptors that no child process inherits.
//
// Linking this library makes every socket of the process close-on-exec, whoever opens it: it
// stands in for the C library's socket() and socketpair(), which the SIP stack, GStreamer (its
// wake-up sockets, made on streaming threads at any time), libcurl and miniupnpc call without the
// flag. A child gets only what it is given on purpose (dup2 clears the flag on the copy).
#pragma once

namespace platform::system {

// Marks every open descriptor above the standard streams close-on-exec: for other kinds of
// descriptors that libraries open without the flag. Also links the socket functions above.
void MarkDescriptorsCloseOnExec();

}  // namespace platform::system
