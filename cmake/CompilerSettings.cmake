# Compiler settings shared by every target of the project.

set(CMAKE_C_STANDARD 11)
set(CMAKE_C_STANDARD_REQUIRED ON)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

# A build of our own defaults to Release; inside another project, that
# project's choice stands.
if(PROJECT_IS_TOP_LEVEL AND NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

# Results must be bit-identical to plain IEEE-754 arithmetic: no contraction
# of a multiply and an add into one rounding, whatever the target. These
# settings cover this directory and below, never a project that takes ours in.
add_compile_options(-Wall -Wextra -ffp-contract=off)

# Windows keeps the stack 16-byte aligned and GCC cannot realign it there, so
# a spilled 256- or 512-bit register must not be moved with an aligned
# instruction: the assembler turns every such move into its unaligned form.
# Any MinGW build needs this, native or cross.
if(MINGW)
  add_compile_options(-Wa,-muse-unaligned-vector-move)
endif()

# Warnings are errors in our own builds; a project that takes ours in may use
# a newer compiler with warnings we have not met yet.
option(QUORVEL_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" ${PROJECT_IS_TOP_LEVEL})
if(QUORVEL_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()

# QUORVEL_SANITIZE: empty, "address" (AddressSanitizer with
# UndefinedBehaviorSanitizer), "thread", or "fuzzer" (clang only: the
# address build instrumented for libFuzzer, which builds the fuzz targets).
set(QUORVEL_SANITIZE "" CACHE STRING "Sanitizer build: empty, address, thread or fuzzer")
if(QUORVEL_SANITIZE STREQUAL "address")
  set(_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(QUORVEL_SANITIZE STREQUAL "thread")
  set(_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(QUORVEL_SANITIZE STREQUAL "fuzzer")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "the fuzzer build needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  set(_flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(NOT QUORVEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUORVEL_SANITIZE must be empty, address, thread or fuzzer")
endif()
if(_flags)
  add_compile_options(${_flags} -O1 -g)
  add_link_options(${_flags})
endif()
