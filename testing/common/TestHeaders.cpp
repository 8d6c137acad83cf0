// The program that owns the test programs' precompiled header: the common main and no tests,
// so it compiles with the same flags as every program that reuses the header.
