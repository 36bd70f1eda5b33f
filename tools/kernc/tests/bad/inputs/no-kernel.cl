// A file with no kernel at all.
int helper(int x) { return x + 1; }
