#pragma once

/** Runs the benchmarks the command line names with the framework's GUI set up, the way a
    standalone application runs: X errors (a BadAtom on the first window) are ignored
    instead of ending the process. The whole main() of a benchmark of views. */
int runGuiBenchmarks (int argc, char** argv);
