/*
 * Replaces the running process by the raster program, found relative to the folder of geoidheight
 * itself. On success execv does not return, so each return here is a failure with status 1 and a
 * message on standard error.
 */
#include "common/RasterLauncher.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace geoidcalc::detail {

int RunRasterCommand(const std::string& folder, char** argv)
{
#ifdef GEOIDHEIGHT_TO_RASTER
    if (folder.empty()) {
        std::fputs("geoidheight: raster: the place of geoidheight-raster is unknown here\n", stderr);
        return 1;
    }
    const std::string helper =
        std::filesystem::path(folder + "/" + GEOIDHEIGHT_TO_RASTER).lexically_normal().string();
    // helper must outlive the call, as argv[0] points into its text.
    argv[0] = const_cast<char*>(helper.c_str());
    ::execv(helper.c_str(), argv);
    // Saved at once, since later library calls may change errno.
    const int code = errno;
    if (code == ENOENT) {
        std::fprintf(stderr,
                     "geoidheight: raster needs %s, which is missing (built by the target geoidheight_raster; "
                     "on Debian, the package geoidcalc-raster)\n",
                     helper.c_str());
    } else {
        std::fprintf(stderr, "geoidheight: %s: cannot be run: %s\n", helper.c_str(), std::strerror(code));
    }
    return 1;
#else
    (void)folder;
    (void)argv;
    std::fputs("geoidheight: this build has no raster support (built without GDAL)\n", stderr);
    return 1;
#endif
}

}  // namespace geoidcalc::detail
