// Answers the discovery's question as a GoogleTest program does: two cases.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--gtest_list_tests") == 0)
        std::puts("Registration.\n  FirstCase\n  SecondCase");
    return 0;
}
