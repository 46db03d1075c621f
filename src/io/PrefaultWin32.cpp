// Windows back end of PrefaultForWrite: nothing. The heap's pages are
// committed already, and Windows offers no request that makes committed
// private pages present ahead of their first write; they come one trap at a
// time.

#include "io/Prefault.hpp"

namespace geoidcalc::detail {

void PrefaultForWrite(void*, std::size_t) {}

}  // namespace geoidcalc::detail
