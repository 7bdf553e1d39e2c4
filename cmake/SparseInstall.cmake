# Installs the companion library beside the module: in the same CMake
# package (find_package(Quorvel) gives Quorvel::QuorvelSparse), with its
# three headers and a pkg-config file of its own (quorvel-sparse.pc). Needs
# what Install.cmake sets up.
set_target_properties(quorvel_sparse PROPERTIES EXPORT_NAME QuorvelSparse)
install(TARGETS quorvel_sparse EXPORT QuorvelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/quorvel_companion.h include/quorvel_dense.h include/quorvel_sparse.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

configure_file(cmake/quorvel-sparse.pc.in ${PROJECT_BINARY_DIR}/quorvel-sparse.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quorvel-sparse.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
