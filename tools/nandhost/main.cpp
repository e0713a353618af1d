#include <cstdio>
int main() { std::puts("nandhost"); return 0; }
