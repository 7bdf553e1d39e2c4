# The companion library, libQuorvelSparse.so.2 (QuorvelSparse.dll): the
# sparse routines of include/quorvel_sparse.h and the dense ones of
# include/quorvel_dense.h, built from the same sources and under the same
# rules as the module (C library only, its own names only), with exports of
# its own listed in module/sparse_exports.txt.

# The engine and its exports, compiled once: linked into the library, and
# into tests that need no loader to find it (Wine included). The dense
# routes' objects, which its dense entries call, are the module's.
quorvel_libc_only_objects(quorvel_sparse_objects
  module/last_fault.cpp
  module/sparse_exports.cpp
  normalise/sparse/column_checks.cpp
  normalise/sparse/entry_bounds.cpp
  normalise/sparse/scaling/row_sums.cpp
  normalise/sparse/scaling/sparse_scaling.cpp
  normalise/sparse/sparse_similarity.cpp
  normalise/sparse/plan/locality_order.cpp
  normalise/sparse/plan/sparse_graph.cpp
  normalise/sparse/plan/symmetry_on_bit_rows.cpp
  normalise/sparse/plan/transpose_in_buckets.cpp
  normalise/sparse/groups/column_groups.cpp
  normalise/sparse/groups/group_choice.cpp
  normalise/sparse/groups/group_counts.cpp
  normalise/sparse/groups/group_universe.cpp
  normalise/sparse/groups/group_writes.cpp
  normalise/sparse/groups/pair_reuse.cpp
  normalise/sparse/kernels/column_reading_kernels.cpp
  normalise/sparse/kernels/group_count_kernels.cpp
  normalise/sparse/kernels/group_count_kernels_avx2.cpp
  normalise/sparse/kernels/group_count_kernels_neon.cpp
  normalise/sparse/kernels/group_weight_kernels.cpp
  normalise/sparse/kernels/sparse_kernels.cpp
)
# Soname 2: in 2.0 every export took the quorvel_ prefix, and the count
# and fill without min_shared went.
quorvel_libc_only_library(quorvel_sparse OBJECTS quorvel_sparse_objects quorvel_dense_objects
  EXPORTS ${PROJECT_SOURCE_DIR}/module/sparse_exports.txt OUTPUT_NAME QuorvelSparse ALIAS Quorvel::QuorvelSparse
  SOVERSION 2)

# The last fault is kept per thread. With the default model, reaching it
# calls __tls_get_addr, which would make the dynamic loader a dependency of
# its own beside the C library; TLS descriptors are resolved by the loader
# without one. (64-bit Arm uses descriptors already.)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$" AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(module/last_fault.cpp PROPERTIES COMPILE_OPTIONS -mtls-dialect=gnu2)
endif()
