/*
 * Hands the whole program to RunWinMain and returns its exit code.
 */
#include "GAMain.h"

int main() { return RunWinMain(); }
