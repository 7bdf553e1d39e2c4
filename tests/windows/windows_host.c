/*
 * A Windows host: loads Quorvel by name with LoadLibrary, resolves every
 * export by name and by ordinal, checks a few results of each family, and
 * sees a fresh sentinel once the module has been unloaded and loaded again.
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "quorvel.h"

/* Running count of failed checks; main prints it at the end and turns it into the exit code. */
static int failures;

static void check(const char *what, int ok)
{
    printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    /* Adds 1 when ok is zero; a failure does not stop the run, so later checks still report. */
    failures += !ok;
}

static int same_bits(double a, double b)
{
    /* Comparing bytes separates values that differ only in the last place, and also 0.0 from -0.0,
       which == treats as equal. */
    return memcmp(&a, &b, sizeof a) == 0;
}

/* GetProcAddress gives a generic function type; the exports have others. */
static void *export_named(HMODULE module, const char *name)
{
    return (void *)GetProcAddress(module, name);
}

/* The export directory in byte order, ordinals from 1. */
static const char *const exports[] = {"chua_like_norm", "find_list", "free_list",      "head_insert",
                                      "init_list",      "n_common",  "norm_2",         "norm_lapl_graph"};

int main(void)
{
    HMODULE module = LoadLibraryA("Quorvel");
    if (module == NULL) {
        printf("FAILED: LoadLibrary(\"Quorvel\"), error %lu\n", GetLastError());
        return 1;
    }

    int resolved = 1;
    for (int i = 0; i < 8; ++i) {
        FARPROC by_name = GetProcAddress(module, exports[i]);
        /* The ordinal travels in the low word of the name pointer, so exports[i] must stay at
           ordinal i + 1: "chua_like_norm" is 1 and "norm_lapl_graph" is 8. */
        FARPROC by_ordinal = GetProcAddress(module, MAKEINTRESOURCEA(i + 1));
        resolved = resolved && by_name != NULL && by_name == by_ordinal;
    }
    check("each export resolves by name, and by its ordinal to the same address", resolved);
    check("there is no ninth ordinal", GetProcAddress(module, MAKEINTRESOURCEA(9)) == NULL);

    list_node *(*init_list)(void) = (list_node * (*)(void))export_named(module, "init_list");
    list_node *(*head_insert)(list_node *, int32_t) =
        (list_node * (*)(list_node *, int32_t))export_named(module, "head_insert");
    int32_t (*find_list)(list_node *, int32_t) = (int32_t(*)(list_node *, int32_t))export_named(module, "find_list");
    int32_t (*n_common)(list_node *, list_node *) =
        (int32_t(*)(list_node *, list_node *))export_named(module, "n_common");
    void (*free_list)(list_node *) = (void (*)(list_node *))export_named(module, "free_list");
    void (*chua_like_norm)(double *, const int32_t *) =
        (void (*)(double *, const int32_t *))export_named(module, "chua_like_norm");
    void (*norm_2)(double *, const double *, const int32_t *) =
        (void (*)(double *, const double *, const int32_t *))export_named(module, "norm_2");
    void (*norm_lapl_graph)(double *, const double *, const int32_t *) =
        (void (*)(double *, const double *, const int32_t *))export_named(module, "norm_lapl_graph");

    list_node *sentinel = init_list();
    /* An empty list is the sentinel itself, so both lists start from, and end in, the same node.
       head_insert returns the new head, which has to replace the old one. */
    list_node *a = sentinel, *b = sentinel;
    const int32_t keys_a[] = {3, 1, 4, 1, 5}, keys_b[] = {1, 9, 5, 5};
    for (int i = 0; i < 5; ++i)
        a = head_insert(a, keys_a[i]);
    for (int i = 0; i < 4; ++i)
        b = head_insert(b, keys_b[i]);
    /* From the head, a is 5, 1, 4, 1, 3 and b is 5, 5, 9, 1. Three nodes of a (5, 1, 1) have a key
       in b; counting matching pairs would give 4, and distinct keys 2. */
    check("lists: find_list and n_common",
          find_list(a, 4) == 1 && find_list(a, 9) == 0 && n_common(a, b) == 3 && n_common(a, a) == 5);
    free_list(a);
    free_list(b);

    const int32_t two = 2;
    double all_positive[4] = {1, 1, 1, 1};
    chua_like_norm(all_positive, &two);
    check("chua_like_norm: each quotient rounded before the product",
          same_bits(all_positive[1], 0.6400000000000001) && same_bits(all_positive[2], 0.6400000000000001) &&
              all_positive[0] == 0.0 && all_positive[3] == 0.0);

    const double factors[2] = {3, 7};
    double symmetric[4] = {1, 0.1, 0.1, 1};
    norm_lapl_graph(symmetric, factors, &two);
    /* Storage is by column, so element 1 is row 1, column 0: 0.1 * 7 * 3 rounds to 2.1. Element 2
       is row 0, column 1: 0.1 * 3 * 7 rounds to 2.1000000000000005. Swapping the factor order
       would exchange the two results. */
    check("norm_lapl_graph: row factor first", same_bits(symmetric[1], 2.1) && same_bits(symmetric[2], 2.1000000000000005));
    double rows[4] = {1, 2, 3, 4};
    norm_2(rows, factors, &two);
    /* Each row is scaled by its own factor: elements 0 and 2 by 3, elements 1 and 3 by 7. */
    check("norm_2", rows[0] == 3 && rows[1] == 14 && rows[2] == 9 && rows[3] == 28);

    FreeLibrary(module);
    /* The one FreeLibrary balances the one LoadLibraryA. From here the function pointers resolved
       above are stale, so init_list is looked up again after reloading. */
    check("FreeLibrary unloads the module", GetModuleHandleA("Quorvel") == NULL);
    module = LoadLibraryA("Quorvel");
    init_list = (list_node * (*)(void))export_named(module, "init_list");
    /* The old sentinel is still allocated, so a new one has a new address. */
    check("a module loaded again makes a new sentinel", init_list() != sentinel && sentinel->next == sentinel);
    FreeLibrary(module);

    printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
