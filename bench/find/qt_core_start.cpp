// Starts and ends having loaded Qt Core and made one string with it: the least any program that
// uses Qt takes to start, timed beside grep as the floor of find's figures.
#include <QString>

int main(int argc, char** argv) {
    return QString::fromLocal8Bit(argv[argc - 1]).isEmpty() ? 1 : 0;
}
