#ifndef TAVRENHOLT_TESTS_SANITIZERS_NO_RTTI_LIBRARY_H_
#define TAVRENHOLT_TESTS_SANITIZERS_NO_RTTI_LIBRARY_H_

// Makes and drops a shared pointer, watched by a weak one, to an object of a class compiled
// without RTTI. Returns 1 when the weak pointer saw it go.
extern "C" int no_rtti_library_drop_watched_pointer();

#endif  // TAVRENHOLT_TESTS_SANITIZERS_NO_RTTI_LIBRARY_H_
