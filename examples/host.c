/*
 * A host that loads the module by name at run time, as an interpreter or a
 * plug-in system would, resolves each export by name, and runs it on a real
 * network: Zachary's karate club.
 *
 *   quorvel_host [edge-file]
 *
 * The edge file has one "member member weight" line per edge (members
 * numbered from 1; lines starting with # are comments).
 */
#include <dlfcn.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quorvel.h"

/* Handle from dlopen. resolve reads it, so main must set it before the first lookup. */
static void *library;

/* Ends the process when the name is missing, so main can cast and call each result without testing
   it. */
static void *resolve(const char *name)
{
    void *symbol = dlsym(library, name);
    if (symbol == NULL) {
        fprintf(stderr, "quorvel_host: the module has no export %s\n", name);
        exit(1);
    }
    return symbol;
}

/* Reads the edge file into a symmetric column-major n x n matrix. */
static double *read_graph(const char *path, int32_t *n, int *edges)
{
    FILE *file = fopen(path, "r");
    if (file == NULL) {
        perror(path);
        exit(1);
    }
    int a, b;
    double w;
    char line[256];
    *n = 0;
    *edges = 0;
    /* The first pass only finds the largest member number, which becomes n; the matrix cannot be
       sized before that, so the file is read twice. */
    while (fgets(line, sizeof line, file))
        if (sscanf(line, "%d %d %lf", &a, &b, &w) == 3 && line[0] != '#') {
            *n = a > *n ? a : *n;
            *n = b > *n ? b : *n;
        }
    /* Zeroed memory makes every pair without a line a weight of 0, that is, no edge. */
    double *matrix = calloc((size_t)*n * (size_t)*n, sizeof *matrix);
    rewind(file);
    while (fgets(line, sizeof line, file))
        if (line[0] != '#' && sscanf(line, "%d %d %lf", &a, &b, &w) == 3) {
            /* Members count from 1 and indices from 0: with n = 34, the edge "1 3" lands at 0 +
               2*34 = 68 and its mirror at 2 + 0*34 = 2. A pair listed again overwrites the earlier
               weight. */
            matrix[(a - 1) + (size_t)(b - 1) * *n] = w;
            matrix[(b - 1) + (size_t)(a - 1) * *n] = w;
            ++*edges;
        }
    fclose(file);
    return matrix;
}

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : "examples/data/karate_club.txt";
    /* RTLD_NOW makes an unresolvable function reference fail here rather than at a later call;
       RTLD_LOCAL keeps the exports out of global symbol lookup. */
    library = dlopen("libQuorvel.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "quorvel_host: cannot load the module: %s\n", dlerror());
        return 1;
    }
    /* dlsym returns an untyped address, so each cast must repeat the prototype in quorvel.h
       exactly; nothing checks the match at run time. */
    list_node *(*init_list)(void) = (list_node * (*)(void)) resolve("init_list");
    list_node *(*head_insert)(list_node *, int32_t) = (list_node * (*)(list_node *, int32_t)) resolve("head_insert");
    int32_t (*n_common)(list_node *, list_node *) = (int32_t(*)(list_node *, list_node *))resolve("n_common");
    int32_t (*find_list)(list_node *, int32_t) = (int32_t(*)(list_node *, int32_t))resolve("find_list");
    void (*free_list)(list_node *) = (void (*)(list_node *))resolve("free_list");
    void (*chua_like_norm)(double *, const int32_t *) = (void (*)(double *, const int32_t *))resolve("chua_like_norm");
    void (*norm_2)(double *, const double *, const int32_t *) =
        (void (*)(double *, const double *, const int32_t *))resolve("norm_2");
    void (*norm_lapl_graph)(double *, const double *, const int32_t *) =
        (void (*)(double *, const double *, const int32_t *))resolve("norm_lapl_graph");

    int32_t n;
    int edges;
    double *weights = read_graph(path, &n, &edges);
    const size_t size = (size_t)n * (size_t)n;
    printf("Zachary's karate club: %d members, %d friendships\n\n", n, edges);

    /* Index lists: the friends of the instructor (1) and the administrator (n). */
    list_node *friends[2] = {init_list(), init_list()};
    const int32_t leaders[2] = {0, n - 1};
    /* Scans each leader's column and prepends the row indices, so a list holds zero-based keys in
       descending order, each once. n_common therefore gives the same count whichever list comes
       first. */
    for (int l = 0; l < 2; ++l)
        for (int32_t i = 0; i < n; ++i)
            if (weights[i + (size_t)leaders[l] * n] > 0)
                friends[l] = head_insert(friends[l], i);
    /* The matrix is symmetric, so looking for n - 1 in the first leader's list settles the
       friendship both ways. */
    printf("Members 1 and %d have %d friends in common; they are%s friends themselves.\n\n", n,
           n_common(friends[0], friends[1]), find_list(friends[0], n - 1) ? "" : " not");
    /* The two lists share only the sentinel, which free_list leaves alone, so each needs its own
       call. */
    free_list(friends[0]);
    free_list(friends[1]);

    /* Shared-neighbour similarity: the five most similar pairs. */
    double *similar = malloc(size * sizeof *similar);
    /* The matrix routines overwrite their input, so each one gets a copy and weights stays intact
       for the later steps. */
    memcpy(similar, weights, size * sizeof *similar);
    chua_like_norm(similar, &n);
    printf("Most similar pairs by shared friends (chua_like_norm):\n");
    for (int rank = 0; rank < 5; ++rank) {
        size_t best = 0;
        /* Position e is row e % n, column e / n; taking only row < column visits each symmetric
           pair once. With n = 34, e = 68 is row 0, column 2: members 1 and 3. The strict
           comparison keeps the earliest of equal pairs. */
        for (size_t e = 0; e < size; ++e)
            if (e % n < e / n && similar[e] > similar[best])
                best = e;
        printf("  members %2zu and %2zu: %.4f\n", best % n + 1, best / n + 1, similar[best]);
        similar[best] = -1.0; /* so the next round finds the next pair */
    }

    /* Scaling by strength: s_i is the sum of row i. */
    double *strength = calloc((size_t)n, sizeof *strength);
    double *inverse = malloc((size_t)n * sizeof *inverse);
    double *inverse_root = malloc((size_t)n * sizeof *inverse_root);
    for (size_t e = 0; e < size; ++e)
        strength[e % n] += weights[e];
    for (int32_t i = 0; i < n; ++i) {
        /* norm_2 applies a factor once per element, so it needs 1/s. norm_lapl_graph applies one
           for the row and one for the column, so it needs the root: weight 1 between strengths 4
           and 9 becomes 1/2 * 1/3, about 0.1667. */
        inverse[i] = 1.0 / strength[i];
        inverse_root[i] = 1.0 / sqrt(strength[i]);
    }

    double *rows = malloc(size * sizeof *rows);
    memcpy(rows, weights, size * sizeof *rows);
    norm_2(rows, inverse, &n);
    double worst_sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int32_t j = 0; j < n; ++j)
            sum += rows[i + (size_t)j * n];
        /* Keeps the largest distance from 1 over all rows, which shows the rounding left by the
           scaling. */
        worst_sum = fabs(sum - 1.0) > worst_sum ? fabs(sum - 1.0) : worst_sum;
    }
    printf("\nRow-normalised (norm_2 by 1/strength): every row sums to 1 within %.1e\n", worst_sum);

    double *laplacian = malloc(size * sizeof *laplacian);
    memcpy(laplacian, weights, size * sizeof *laplacian);
    norm_lapl_graph(laplacian, inverse_root, &n);
    double largest = 0.0, worst_mirror = 0.0;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            /* A mirror pair multiplies the same two factors in opposite orders, so its elements
               can differ in the last bit; the check measures that gap instead of demanding
               equality. */
            const double here = laplacian[i + (size_t)j * n], mirror = laplacian[j + (size_t)i * n];
            largest = here > largest ? here : largest;
            worst_mirror = fabs(here - mirror) > worst_mirror ? fabs(here - mirror) : worst_mirror;
        }
    printf("Symmetrically normalised (norm_lapl_graph by 1/sqrt(strength)): largest entry %.4f,\n"
           "  mirror entries agree within %.1e (each is rounded in its own order)\n",
           largest, worst_mirror);

    free(laplacian);
    free(rows);
    free(inverse_root);
    free(inverse);
    free(strength);
    free(similar);
    free(weights);
    /* Comes after the last call through a resolved pointer, since those addresses may be invalid
       once the module is unloaded. */
    dlclose(library);
    return 0;
}
