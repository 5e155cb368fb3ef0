/*
 * Passes the command line on and returns the entry's result as the exit status.
 */
#include "QuorvaneApp/entry/QuorvaneEntry.hpp"

int main(int argc, char** argv) {
    return quorvane::QuorvaneEntry::main(argc, argv);
}
