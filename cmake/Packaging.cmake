# Debian packages by CPack (scripts/package builds them with
# -DGEOIDCALC_PACKAGE=ON and the prefix /usr): one package a component,
# split as Debian splits a library.
option(GEOIDCALC_PACKAGE "Install the Debian documentation files of the packages" OFF)

set(GEOIDCALC_DEBIAN_PACKAGES
  programs geoidcalc science
  library libgeoidcalc1 libs
  development libgeoidcalc-dev libdevel
  python python3-geoidcalc python
  grid geoidcalc-egm96 science
  raster geoidcalc-raster science)

if(GEOIDCALC_PACKAGE)
  # /usr/share/doc/PACKAGE/copyright and changelog.gz (a native package) for each.
  set(doc ${CMAKE_BINARY_DIR}/debian-doc)
  # The copyright file carries the licence of LICENSE: its text from
  # "Permission" on, each line indented by a space, an empty line as " .".
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  string(FIND "${license}" "Permission" start)
  string(SUBSTRING "${license}" ${start} -1 license)
  string(STRIP "${license}" license)
  string(REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " GEOIDCALC_LICENSE_TEXT " ${license}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  string(TIMESTAMP GEOIDCALC_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  list(LENGTH GEOIDCALC_DEBIAN_PACKAGES n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 3)
    math(EXPR j "${i} + 1")
    list(GET GEOIDCALC_DEBIAN_PACKAGES ${i} component)
    list(GET GEOIDCALC_DEBIAN_PACKAGES ${j} package)
    file(MAKE_DIRECTORY ${doc}/${package})
    configure_file(${PROJECT_SOURCE_DIR}/cmake/copyright.in ${doc}/${package}/copyright @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.in ${doc}/${package}/changelog @ONLY)
    execute_process(COMMAND gzip -9nf ${doc}/${package}/changelog)
    install(FILES ${doc}/${package}/copyright ${doc}/${package}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  endforeach()
endif()

set(CPACK_PACKAGE_NAME geoidcalc)
set(CPACK_PACKAGE_VENDOR "geoidcalc developers")
set(CPACK_PACKAGE_CONTACT "geoidcalc developers <geoidcalc@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs library development python)
if(GEOIDCALC_HAVE_DEFAULT_GRID)
  list(APPEND CPACK_COMPONENTS_ALL grid)
endif()
if(GEOIDHEIGHT_RASTER)
  list(APPEND CPACK_COMPONENTS_ALL raster)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME geoidcalc)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION science)
# geoidheight and the Python package open the default grid without a word.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS geoidcalc-egm96)
# geoidheight raster, with GDAL and its hundred libraries, for those who
# convert rasters.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS geoidcalc-raster)
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "geoid heights for a file of points, from a global grid
geoidcalc reads the points of input.usr (latitude and longitude in
radians, one per line) and writes their geoid heights in metres to
output.usr, from the 0.25-degree grid Vorlan.bin, by a biquadratic
least-squares fit to the 3 x 3 nodes around each point.

geoidgrid makes that grid from public geoid models (GTX, NGA ASCII,
GeoTIFF, PGM, finer grids too), exports it for PROJ and GDAL, and checks
a folder before a run.

geoidheight converts lines of points (text, CSV) between ellipsoidal and
orthometric heights, H = h - N, over the whole globe.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libgeoidcalc1)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# ldconfig by trigger, as Debian wants it, not by maintainer scripts.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/cmake/debian/triggers ${PROJECT_SOURCE_DIR}/cmake/debian/postinst
  ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "geoid heights from a global 0.25-degree grid (library)
libgeoidcalc gives the geoid heights of geoidcalc in-process, with a C
and a C++ API: the same doubles as the program, thread-safe and fast.

This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libgeoidcalc-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libgeoidcalc1 (= ${PROJECT_VERSION})")
if(GEOIDCALC_HAVE_TIFF)
  # The static library and the CMake package link libtiff (GeoTIFF grids).
  string(APPEND CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS ", libtiff-dev")
endif()
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "geoid heights from a global 0.25-degree grid (development files)
libgeoidcalc gives the geoid heights of geoidcalc in-process, with a C
and a C++ API: the same doubles as the program, thread-safe and fast.

This package holds the headers, the static library, the CMake package
and the pkg-config file.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-geoidcalc)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "libgeoidcalc1 (= ${PROJECT_VERSION}), python3, python3-numpy")
# geoidcalc.dask, and geoidcalc.xarray for rasters held as DataArrays.
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS
  "python3-dask, python3-distributed, python3-pandas, python3-xarray, python3-rioxarray, python3-pyproj")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "geoid heights from a global 0.25-degree grid (Python)
The geoidcalc module gives the geoid heights of geoidcalc for numpy
arrays, geoidcalc.dask for Dask frames and arrays on a cluster, and
geoidcalc.xarray the height conversion of rasters held as xarray
DataArrays.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS geoidcalc-egm96)

set(CPACK_DEBIAN_GRID_PACKAGE_NAME geoidcalc-egm96)
set(CPACK_DEBIAN_GRID_PACKAGE_SECTION science)
set(CPACK_DEBIAN_GRID_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_GRID_PACKAGE_SHLIBDEPS OFF)
set(CPACK_COMPONENT_GRID_DESCRIPTION "EGM96 geoid grid for geoidcalc
The EGM96 geoid model (15 arc-minute spacing) converted into the
0.25-degree grid of geoidcalc: the default grid of geoidheight and of the
geoidcalc library and Python package.")

set(CPACK_DEBIAN_RASTER_PACKAGE_NAME geoidcalc-raster)
set(CPACK_DEBIAN_RASTER_PACKAGE_SECTION science)
set(CPACK_DEBIAN_RASTER_PACKAGE_DEPENDS "geoidcalc (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_RASTER_DESCRIPTION "geoid heights from a global grid: height conversion of rasters
geoidheight raster converts digital elevation models and other height
rasters (any that GDAL reads, in any CRS that PROJ takes to WGS 84)
between ellipsoidal and orthometric heights, H = h - N, at the pixel
centres, into tiled and compressed GeoTIFF with the vertical CRS set.
This package holds the part of geoidheight that uses GDAL.")

include(CPack)
