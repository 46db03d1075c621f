/* The C API used from C: the header compiles as C, the library links, and
 * the main paths behave. Exit status 0 when every check passes. */

#include "geoidcalc/geoidcalc.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

/* Writes a small synthetic grid file into the working directory, queries it through the C API
   first as a plain grid and then as a model, and deletes it at the end. Checks run in sequence and
   share one handle variable, closed before it is reopened. A failed check is counted rather than
   fatal, so later checks still run, and the count decides the exit status. */
static int failures = 0;

static void check(int ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

int main(void)
{
    const char* name = "c_api_test.grid";
    FILE* f = fopen(name, "wb");
    if (f == NULL) {
        perror(name);
        return 1;
    }
    /* A constant grid of 12.34 m, with one node without data at (45, 10),
     * row 181, column 761. */
    for (long i = 0; i < 721L * 1440L; ++i) {
        /* Node spacing is 0.25 degrees from the north-west corner (90, -180): row index 180 gives
           90 - 45 = 45, column index 760 gives -180 + 190 = 10. */
        const unsigned value = i == 180L * 1440L + 760L ? 32767u : 1234u;
        /* Low byte first: 1234 is 0x04D2, stored as D2 04, and reads back as 12.34 m, so one unit
           is a centimetre. */
        fputc((int)(value & 0xFF), f);
        fputc((int)(value >> 8), f);
    }
    fclose(f);

    char message[200];
    geoidcalc_grid* grid = geoidcalc_open(name, message, sizeof message);
    check(grid != NULL, message);

    double h = 0;
    check(geoidcalc_height(grid, -33.9, 18.4, 0, &h) == GEOIDCALC_HEIGHT, "a height");
    check(fabs(h - 12.34) < 1e-9, "12.34 m everywhere");
    check(geoidcalc_height(grid, 0.1, 0.2, 1, &h) == GEOIDCALC_HEIGHT, "a height from radians");
    check(geoidcalc_height(grid, 0, 179.7, 0, &h) == GEOIDCALC_OUTSIDE, "outside");
    /* The point lies in the cell whose south-west corner is the node without data. */
    check(geoidcalc_height(grid, 45.1, 10.1, 0, &h) == GEOIDCALC_NO_DATA, "no data");
    check(geoidcalc_height(NULL, 0, 0, 0, &h) == GEOIDCALC_INVALID, "no grid");

    const double lat[3] = {10, 45, NAN};
    const double lon[3] = {20, 10, 0};
    double heights[3];
    unsigned char status[3];
    check(geoidcalc_heights(grid, 3, lat, lon, 0, heights, status) == 1, "one height of three");
    /* The NaN latitude is reported as outside, not as an invalid call. */
    check(status[0] == GEOIDCALC_HEIGHT && status[1] == GEOIDCALC_NO_DATA && status[2] == GEOIDCALC_OUTSIDE,
          "batch statuses");
    check(isnan(heights[1]) && isnan(heights[2]), "NaN where no height");
    geoidcalc_close(grid);

    /* The same file as a model: its own coverage, the whole globe; a list
     * with an optional missing grid ahead of it. */
    int error = -1;
    /* The leading @ makes the first grid optional; the same list without it must fail below. */
    grid = geoidcalc_open_model("@no-such-grid.gtx,c_api_test.grid", GEOIDCALC_BILINEAR, &error, message,
                                sizeof message);
    check(grid != NULL && error == GEOIDCALC_OPEN_OK, message);
    check(geoidcalc_height(grid, 0, 179.7, 0, &h) == GEOIDCALC_HEIGHT, "a model covers the globe");
    check(fabs(h - 12.34) < 1e-9, "12.34 m from the model");
    check(geoidcalc_height(grid, 45.1, 10.1, 0, &h) == GEOIDCALC_NO_DATA, "no data in the model");
    geoidcalc_close(grid);
    check(geoidcalc_open_model("no-such-grid.gtx,c_api_test.grid", GEOIDCALC_BIQUADRATIC, &error, message,
                               sizeof message) == NULL,
          "a missing grid refuses the list");
    /* Only the 18 characters of name, colon and space are compared, leaving the reason's wording
       free. */
    check(error == GEOIDCALC_OPEN_NOT_FOUND && strncmp(message, "no-such-grid.gtx: ", 18) == 0, message);
    check(geoidcalc_open_model(name, 7, &error, message, sizeof message) == NULL && error == GEOIDCALC_OPEN_BAD_ARGUMENT,
          "an unknown method refused");

    check(geoidcalc_open("no-such-grid.bin", message, sizeof message) == NULL, "missing grid refused");
    check(strncmp(message, "no-such-grid.bin: ", 18) == 0, message);
    check(strlen(geoidcalc_version()) >= 5, "a version");

    remove(name);
    if (failures == 0) {
        printf("C API: all checks passed (library %s)\n", geoidcalc_version());
    }
    return failures == 0 ? 0 : 1;
}
