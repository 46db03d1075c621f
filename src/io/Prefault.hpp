#pragma once
// Making fresh pages present before they are written.
//
// A page of new memory is normally given on its first write, one trap each;
// where the system call costs are high (page-table isolation, a virtual
// machine) 16 MB of points cost some 4 000 traps of several microseconds.
// One request for a run of pages does the same work without the traps.

#include <cstddef>

namespace geoidcalc::detail {

// Makes the pages holding [first, first + bytes) present and writable, in one
// request where the system offers it (Linux 5.14 and later). Contents do not
// change. A hint: nothing is reported, and where it does nothing the pages
// come one trap at a time as before.
void PrefaultForWrite(void* first, std::size_t bytes);

}  // namespace geoidcalc::detail
