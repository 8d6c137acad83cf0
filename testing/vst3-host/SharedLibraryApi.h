#pragma once

// The platform's calls for loading a shared library: LoadLibrary and GetProcAddress on
// Windows, dlopen and dlsym elsewhere.
#ifdef _WIN32
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #define WIN32_LEAN_AND_MEAN
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif
