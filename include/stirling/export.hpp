// STIRLING_API marks what the library exports. The library is compiled with every other symbol
// hidden, so that a shared libstirling offers its routines and nothing of how they are made.
#pragma once

#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(STIRLING_BUILDING_DLL)
#define STIRLING_API __declspec(dllexport)
#elif defined(STIRLING_DLL)
#define STIRLING_API __declspec(dllimport)
#else
#define STIRLING_API
#endif
#else
#define STIRLING_API __attribute__((visibility("default")))
#endif
