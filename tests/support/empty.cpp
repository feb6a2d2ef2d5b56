// Stands in for the sources of a test program that is still being written.
