#include "common/GridLookup.hpp"

#include "io/GridCopy.hpp"

namespace geoidcalc::detail {

bool OpenGrid(const std::string& given, const std::string& installedDefault, std::vector<unsigned char>& bytes,
              FileIdentity& identity, std::string& message)
{
    std::string path;
    GridCopyFailure failure;
    if (!ReadChosenGrid("--grid", given, installedDefault, bytes, path, failure)) {
        message = failure.reason;
        return false;
    }
    identity = IdentityOfPath(path);
    return true;
}

}  // namespace geoidcalc::detail
