#pragma once
// GDAL's messages, which GDAL itself does not print: a failure's reason
// reaches this program's message through LastGdalError, also from a thread
// of GDAL's own (which decodes a GeoTIFF's blocks); warnings are kept while
// a GdalWarnings lives, so that what GDAL would only warn of (a creation
// option it does not know or ignores) can be refused.

#include <gdal_priv.h>

#include <memory>
#include <string>
#include <vector>

namespace geoidcalc::detail {

// Takes GDAL's messages into this program's (CPLSetErrorHandler).
void CPL_STDCALL KeepGdalWarnings(CPLErr level, CPLErrorNum, const char* text);

// Forgets GDAL's failures so far.
void ResetGdalError();

// The reason of GDAL's last failure: this thread's, else any thread's.
std::string LastGdalError();

class GdalWarnings {
public:
    GdalWarnings();
    ~GdalWarnings();
    GdalWarnings(const GdalWarnings&) = delete;
    GdalWarnings& operator=(const GdalWarnings&) = delete;
    // The warnings so far, "; " between them; empty when there were none.
    std::string Text();

private:
    std::vector<std::string> kept;
};

struct DatasetCloser {
    void operator()(GDALDataset* dataset) const { GDALClose(GDALDataset::ToHandle(dataset)); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

}  // namespace geoidcalc::detail
