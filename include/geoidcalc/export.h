/* Symbol visibility of the geoidcalc library. */
#ifndef GEOIDCALC_EXPORT_H
#define GEOIDCALC_EXPORT_H

#if defined(GEOIDCALC_STATIC_DEFINE)
#define GEOIDCALC_API
#elif defined(_WIN32)
#if defined(GEOIDCALC_BUILDING)
#define GEOIDCALC_API __declspec(dllexport)
#else
/* Code that includes this without GEOIDCALC_BUILDING takes the symbols from the DLL. */
#define GEOIDCALC_API __declspec(dllimport)
#endif
#else
/* Keeps marked symbols exported even under -fvisibility=hidden. */
#define GEOIDCALC_API __attribute__((visibility("default")))
#endif

#endif
