# The companion library, libQuorvelSparse.so.1 (QuorvelSparse.dll): the
# sparse routines of include/quorvel_sparse.h, built from the same sources
# and under the same rules as the module (C library only, its own names
# only), with exports of its own listed in module/sparse_exports.txt.

# The engine and its exports, compiled once: linked into the library, and
# into tests that need no loader to find it (Wine included). The dense
# routes' objects, which its dense entries call, are the module's.
quorvel_libc_only_objects(quorvel_sparse_objects
  module/sparse_exports.cpp
  normalise/sparse/column_checks.cpp
  normalise/sparse/locality_order.cpp
  normalise/sparse/column_groups.cpp
  normalise/sparse/column_reading_kernels.cpp
  normalise/sparse/group_count_kernels.cpp
  normalise/sparse/group_weight_kernels.cpp
  normalise/sparse/row_sums.cpp
  normalise/sparse/sparse_graph.cpp
  normalise/sparse/sparse_scaling.cpp
  normalise/sparse/sparse_similarity.cpp
  normalise/sparse/symmetry_on_bit_rows.cpp
)
quorvel_libc_only_library(quorvel_sparse OBJECTS quorvel_sparse_objects quorvel_dense_objects
  EXPORTS ${PROJECT_SOURCE_DIR}/module/sparse_exports.txt OUTPUT_NAME QuorvelSparse ALIAS Quorvel::QuorvelSparse)
