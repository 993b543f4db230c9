#pragma once
// The seams the tests steer the program through: a canned command runner, a
// fixed user, a hook between a look and an open, and the like. The root
// side's own program is built with VESSILTANE_NO_TEST_SEAMS, which leaves
// every one of them out, declarations and all: nothing can steer what runs
// as root, and code of its that reached for a seam would not compile.
//   #if VESSILTANE_TEST_SEAMS ... #endif
#ifdef VESSILTANE_NO_TEST_SEAMS
#define VESSILTANE_TEST_SEAMS 0
#else
#define VESSILTANE_TEST_SEAMS 1
#endif
