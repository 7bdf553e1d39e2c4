# exported_names(module out): the names a shared object's dynamic symbol
# table defines, sorted.
function(exported_names module out)
  execute_process(COMMAND nm -D --defined-only --format=posix "${module}" OUTPUT_VARIABLE symbols
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm cannot read ${module}")
  endif()
  string(REGEX MATCHALL "(^|\n)[^ \n]+" names "${symbols}")
  list(TRANSFORM names STRIP)
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
