/*
 * Raises the code as an exception for an outer frame to catch.
 */
#include "errors/runerror.h"

void RunError(int code) { throw RunTimeError{code}; }
