// What a plan of the companion library holds: here, apart from the exports,
// so that white-box tests can reach the engine behind a plan and force its
// ways of counting.
#pragma once

#include "normalise/sparse/sparse_similarity.h"

struct quorvel_chua_like_norm_plan {
    quorvel::SparseSimilarity similarity;
};
