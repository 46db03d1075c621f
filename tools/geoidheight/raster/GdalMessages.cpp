/*
 * Collects GDAL's messages behind one mutex, since they can arrive from several threads. The
 * handler sends warnings to the list of the living GdalWarnings and keeps the latest failure in a
 * shared string. LastGdalError turns a failure into a clause for this program's messages, so
 * callers run ResetGdalError before an operation to keep an older reason out of it.
 */
#include "raster/GdalMessages.hpp"

#include <cpl_error.h>

#include <mutex>

namespace geoidcalc::detail {

namespace {

std::mutex gdalWarningsLock;
// The kept list of the living GdalWarnings, null while there is none; a single slot, so one object
// at a time.
std::vector<std::string>* gdalWarnings = nullptr;
std::string gdalLastFailure;  // under gdalWarningsLock

// GDAL's text as a clause of this program's messages, which go on after it
// ("...; nothing converted"): without its closing full stop and blanks.
std::string Clause(std::string text)
{
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

void CPL_STDCALL KeepGdalWarnings(CPLErr level, CPLErrorNum, const char* text)
{
    if (text == nullptr) {
        return;
    }
    const std::lock_guard<std::mutex> lock(gdalWarningsLock);
    if (level == CE_Warning && gdalWarnings != nullptr) {
        gdalWarnings->emplace_back(text);
    } else if (level == CE_Failure || level == CE_Fatal) {
        gdalLastFailure = text;
    }
}

void ResetGdalError()
{
    CPLErrorReset();
    const std::lock_guard<std::mutex> lock(gdalWarningsLock);
    gdalLastFailure.clear();
}

std::string LastGdalError()
{
    // GDAL keeps this text per thread, so a failure raised on another thread is found only in
    // gdalLastFailure.
    const char* text = CPLGetLastErrorMsg();
    if (text != nullptr && text[0] != '\0') {
        return Clause(text);
    }
    const std::lock_guard<std::mutex> lock(gdalWarningsLock);
    return !gdalLastFailure.empty() ? Clause(gdalLastFailure) : "GDAL gives no reason";
}

GdalWarnings::GdalWarnings()
{
    const std::lock_guard<std::mutex> lock(gdalWarningsLock);
    gdalWarnings = &kept;
}

GdalWarnings::~GdalWarnings()
{
    const std::lock_guard<std::mutex> lock(gdalWarningsLock);
    gdalWarnings = nullptr;
}

std::string GdalWarnings::Text()
{
    const std::lock_guard<std::mutex> lock(gdalWarningsLock);
    std::string text;
    for (const std::string& warning : kept) {
        text += (text.empty() ? "" : "; ") + Clause(warning);
    }
    return text;
}

}  // namespace geoidcalc::detail
