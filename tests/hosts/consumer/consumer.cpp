// A C++ program that links the installed library the ordinary way.
#include <quorvel.h>

#include <cstdio>

int main()
{
    double path[9] = {0, 1, 0, 1, 0, 1, 0, 1, 0};
    const int32_t n = 3;
    chua_like_norm(path, &n);
    const double factors[3] = {2, 3, 4};
    norm_lapl_graph(path, factors, &n);

    list_node *list = head_insert(init_list(), 42);
    const bool ok = path[1] == (0.8 * (2.0 / 3.0)) * 3.0 * 2.0 && find_list(list, 42) == 1;
    free_list(list);
    std::printf("consumer: %s\n", ok ? "ok" : "wrong result");
    return ok ? 0 : 1;
}
