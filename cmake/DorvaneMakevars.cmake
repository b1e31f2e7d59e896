# dorvane_makevars_words(<out> <file> <name>): the words of the line
# "<name> = word ..." of a Makevars-style file (src/Makevars.sources,
# src/Makevars.flags, src/passes/Makevars.passes) as a list, so that R's
# build and CMake's read the same lines. Fails if the line is missing.
function(dorvane_makevars_words out file name)
  file(STRINGS ${file} line REGEX "^${name} *=")
  if(NOT line)
    message(FATAL_ERROR "${file} has no line \"${name} = ...\"")
  endif()
  string(REGEX REPLACE "^${name} *= *" "" line "${line}")
  separate_arguments(line)
  set(${out} ${line} PARENT_SCOPE)
endfunction()
