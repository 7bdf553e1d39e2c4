/*
 * A host that loads the module by name at run time, as an interpreter or a
 * plug-in system would, and resolves each export by name.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "quorvel.h"

static void *library;

static void *resolve(const char *name)
{
    void *symbol = dlsym(library, name);
    if (symbol == NULL) {
        fprintf(stderr, "quorvel: missing export %s\n", name);
        exit(1);
    }
    return symbol;
}

int main(int argc, char **argv)
{
    const char *module = argc > 1 ? argv[1] : "libQuorvel.so.1";
    library = dlopen(module, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "quorvel: cannot load %s: %s\n", module, dlerror());
        return 1;
    }

    list_node *(*init)(void) = (list_node * (*)(void)) resolve("init_list");
    list_node *(*prepend)(list_node *, int32_t) = (list_node * (*)(list_node *, int32_t)) resolve("head_insert");
    int32_t (*find)(list_node *, int32_t) = (int32_t(*)(list_node *, int32_t))resolve("find_list");
    int32_t (*common)(list_node *, list_node *) = (int32_t(*)(list_node *, list_node *))resolve("n_common");
    void (*release)(list_node *) = (void (*)(list_node *))resolve("free_list");

    /* Two neighbourhoods, {0, 1, 2, 5} and {1, 2, 3}. */
    list_node *a = init();
    list_node *b = a;
    const int32_t keys_a[] = {0, 1, 2, 5}, keys_b[] = {1, 2, 3};
    for (size_t i = 0; i < sizeof keys_a / sizeof *keys_a; ++i)
        a = prepend(a, keys_a[i]);
    for (size_t i = 0; i < sizeof keys_b / sizeof *keys_b; ++i)
        b = prepend(b, keys_b[i]);
    printf("lists: a = {0, 1, 2, 5}, b = {1, 2, 3}\n");
    printf("  5 in a: %d, 5 in b: %d\n", find(a, 5), find(b, 5));
    printf("  keys of a also in b: %d\n", common(a, b));
    release(a);
    release(b);

    dlclose(library);
    return 0;
}
