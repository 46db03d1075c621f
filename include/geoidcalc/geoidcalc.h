/*
 * geoidcalc: geoid heights (metres) from a global 0.25-degree grid, in-process.
 *
 * The same doubles as the geoidcalc program writes to output.usr: the same
 * window rule, kernel and order of every sum. Evaluation is read-only: any
 * number of threads may use one grid at once. Nothing here writes to the
 * console or ends the process, and no input makes it crash.
 *
 *     char message[256];
 *     geoidcalc_grid* grid = geoidcalc_open("Vorlan.bin", message, sizeof message);
 *     if (grid == NULL) { fprintf(stderr, "%s\n", message); return 1; }
 *     double h;
 *     if (geoidcalc_height(grid, 45.0, 10.0, 0, &h) == GEOIDCALC_HEIGHT) printf("%.4f\n", h);
 *     geoidcalc_close(grid);
 */
#ifndef GEOIDCALC_H
#define GEOIDCALC_H

#include <stddef.h>

#include "geoidcalc/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct geoidcalc_grid geoidcalc_grid;

/* The status of one point. */
enum {
    GEOIDCALC_HEIGHT = 0,   /* a height was computed */
    GEOIDCALC_OUTSIDE = 1,  /* outside the valid area (NaN and infinities too); the program writes 500 */
    GEOIDCALC_NO_DATA = 2,  /* a node of the point's window has no data; the program writes no line */
    GEOIDCALC_INVALID = 3   /* a NULL grid or output pointer */
};

/* Reads the grid file at path (the layout of "Vorlan.bin") into memory; later
 * changes to the file do not reach the grid. Returns NULL when the file is
 * missing, unreadable, a folder, empty, shorter than the full grid, a file
 * of another grid format, or a file whose nodes are no geoid's (a node beyond
 * +-200 m that is not 32767, no data); then, when message is not NULL,
 * "PATH: reason" is
 * written into it, truncated to message_size bytes and always terminated. */
GEOIDCALC_API geoidcalc_grid* geoidcalc_open(const char* path, char* message, size_t message_size);

/* Why geoidcalc_open_ex refused a grid. */
enum {
    GEOIDCALC_OPEN_OK = 0,
    GEOIDCALC_OPEN_NOT_FOUND = 1,
    GEOIDCALC_OPEN_IS_DIRECTORY = 2,
    GEOIDCALC_OPEN_UNREADABLE = 3,
    GEOIDCALC_OPEN_EMPTY = 4,
    GEOIDCALC_OPEN_TOO_SHORT = 5,     /* shorter than the full grid */
    GEOIDCALC_OPEN_OTHER_FORMAT = 6,  /* a GTX, TIFF, PGM or text grid, not a converted one; or no geoid's nodes */
    GEOIDCALC_OPEN_OUT_OF_MEMORY = 7,
    GEOIDCALC_OPEN_NO_PATH = 8,       /* path is NULL */
    /* geoidcalc_open_model's further reasons: */
    GEOIDCALC_OPEN_BAD_GRID = 9,      /* a truncated, inconsistent or absurd header or body */
    GEOIDCALC_OPEN_UNSUPPORTED = 10,  /* a file of no format known here, or of one this build cannot read */
    GEOIDCALC_OPEN_BAD_ARGUMENT = 11  /* an empty list or entry, or an unknown method */
};

/* geoidcalc_open that also stores, when error is not NULL, one of the codes
 * above: GEOIDCALC_OPEN_OK with a grid, the reason without one. */
GEOIDCALC_API geoidcalc_grid* geoidcalc_open_ex(const char* path, int* error, char* message, size_t message_size);

/* Interpolation methods of geoidcalc_open_model. */
enum {
    GEOIDCALC_BIQUADRATIC = 0, /* the program's 3 x 3 least-squares fit, on the window of the nearest node */
    GEOIDCALC_BILINEAR = 1     /* the four nodes round the point, as PROJ's vgridshift */
};

/* Opens a geoid model: grids is a list of grid files in order, comma-separated
 * as PROJ writes them ("national.tif,@optional.gtx,egm08_25.gtx"), each read
 * at its own extent and spacing (GTX, GeoTIFF, ISG, NGS .bin, PGM, NGA text
 * or this project's grid). A bare name is looked for in the current folder,
 * PROJ_DATA (or PROJ_LIB), PROJ's user folder, /usr/share/proj and the
 * library's share folder. A point takes its height from the first grid that
 * covers it (within its outermost nodes) with data in its whole window.
 * "@NAME" may be missing; any other missing grid refuses the whole list.
 * The height functions below work on the result; its coverage is the
 * model's own (GEOIDCALC_GLOBE changes nothing): a global grid covers every
 * longitude, a regional one its area. error and message as for
 * geoidcalc_open_ex. */
GEOIDCALC_API geoidcalc_grid* geoidcalc_open_model(const char* grids, int method, int* error, char* message,
                                                   size_t message_size);

/* grids as geoidheight's --grid takes them: one name whose file (found as
 * geoidcalc_open_model finds it) is of the project's grid layout, with
 * GEOIDCALC_BIQUADRATIC, as geoidcalc_open_ex opens that file (the program's
 * area, or the whole globe with GEOIDCALC_GLOBE); anything else (a list, a
 * file of another format, GEOIDCALC_BILINEAR) as geoidcalc_open_model opens
 * it. geoidcalc_open_default opens GEOIDCALC_GRID so. error and message as
 * for geoidcalc_open_ex. */
GEOIDCALC_API geoidcalc_grid* geoidcalc_open_grids(const char* grids, int method, int* error, char* message,
                                                   size_t message_size);

/* Writes grids with each name replaced by the absolute path of the file that
 * the lookup of geoidcalc_open_model finds for it now ("@" kept; a bare name
 * found nowhere stays as written, one with a folder is made absolute) into
 * found, as geoidcalc_default_path writes its path; returns the full length.
 * Opening the result in another process or folder opens the same files the
 * same way. */
GEOIDCALC_API size_t geoidcalc_find_grids(const char* grids, char* found, size_t size);

/* The geoid model of the grid's heights, as geoidcalc_default_path writes
 * its path: the one every grid's metadata names ("EGM2008", "EGM96"; the
 * project's grid is EGM96), or "" when a grid names none or they name
 * different ones (and for a NULL grid). */
GEOIDCALC_API size_t geoidcalc_model_name(const geoidcalc_grid* grid, char* name, size_t size);

/* The EPSG code of the height CRS of that model (5773 EGM96 height, 3855
 * EGM2008 height, 5798 EGM84 height), or 0 for none (and a NULL grid). */
GEOIDCALC_API int geoidcalc_model_epsg(const geoidcalc_grid* grid);

/* The names of a model's grid files without their folders, ", " between
 * them, in the list's order (a missing optional grid left out), as
 * geoidcalc_default_path writes its path; "" for the project's grid opened
 * by geoidcalc_open_ex (and a NULL grid). */
GEOIDCALC_API size_t geoidcalc_model_files(const geoidcalc_grid* grid, char* files, size_t size);

/* Releases the grid; NULL is allowed. */
GEOIDCALC_API void geoidcalc_close(geoidcalc_grid* grid);

/* The height at (lat, lon), in degrees, or in radians when radians is not 0
 * (converted as the program converts input.usr). *height is set only for
 * GEOIDCALC_HEIGHT. */
GEOIDCALC_API int geoidcalc_height(const geoidcalc_grid* grid, double lat, double lon, int radians,
                                   double* height);

/* geoidcalc_height for count points: heights[i] is the height or NaN, and
 * status[i] (when status is not NULL) the point's status. Returns the number
 * of heights computed. A NULL grid, lat, lon or heights (with count > 0)
 * returns 0, with NaN heights and GEOIDCALC_INVALID statuses where they can
 * be written. */
GEOIDCALC_API size_t geoidcalc_heights(const geoidcalc_grid* grid, size_t count, const double* lat,
                                       const double* lon, int radians, double* heights, unsigned char* status);

/* Opens the grid that the environment variable GEOIDCALC_GRID names (as
 * geoidcalc_open_grids opens it) or, when it is not set, the default grid
 * installed with the library (see geoidcalc_default_path); error and message
 * as for geoidcalc_open_ex, the message naming the places looked at. */
GEOIDCALC_API geoidcalc_grid* geoidcalc_open_default(int* error, char* message, size_t message_size);

/* Writes the path of the installed default grid, found relative to the
 * library's own file, into path (truncated to size bytes and always
 * terminated, when path is not NULL and size > 0). Returns the length of the
 * full path, 0 when the library's place is unknown. The file need not exist. */
GEOIDCALC_API size_t geoidcalc_default_path(char* path, size_t size);

/* Writes the path of the file that geoidcalc_open_default opens now: the one
 * GEOIDCALC_GRID names when it is set and not empty, else the installed
 * default (geoidcalc_default_path); path, size and the result as there. */
GEOIDCALC_API size_t geoidcalc_open_default_path(char* path, size_t size);

/* Flags of geoidcalc_height_ex and geoidcalc_heights_ex. */
enum {
    GEOIDCALC_RADIANS = 1, /* lat and lon in radians (as the radians argument above) */
    /* The whole globe: every latitude in [-90, 90] and every longitude, taken
     * modulo 360; windows that cross the antimeridian take the nodes of both
     * ends of the rows (-180 and +180 are one column). Inside the program's
     * area the same doubles as without it; GEOIDCALC_OUTSIDE only for
     * latitudes beyond +-90, NaN and infinities. */
    GEOIDCALC_GLOBE = 2
};

/* geoidcalc_height with flags (GEOIDCALC_RADIANS, GEOIDCALC_GLOBE, or'ed). */
GEOIDCALC_API int geoidcalc_height_ex(const geoidcalc_grid* grid, double lat, double lon, int flags,
                                      double* height);

/* geoidcalc_heights with flags (GEOIDCALC_RADIANS, GEOIDCALC_GLOBE, or'ed). */
GEOIDCALC_API size_t geoidcalc_heights_ex(const geoidcalc_grid* grid, size_t count, const double* lat,
                                          const double* lon, int flags, double* heights, unsigned char* status);

/* The library's version, "MAJOR.MINOR.PATCH". */
GEOIDCALC_API const char* geoidcalc_version(void);

#ifdef __cplusplus
}
#endif

#endif
