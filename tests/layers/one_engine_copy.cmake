# Holds the window's library against the archives of the Qt-free layers: the
# library must define none of their functions or data, so the process that
# loads it runs one copy of the engine, the executable's. Inline functions
# and template instances (weak symbols) may be compiled into both; they hold
# no state of their own.
#   cmake -DNM=<nm> -DLIBRARY=<window library> -DARCHIVES=<a|b|...> -P one_engine_copy.cmake
cmake_policy(VERSION 3.25)
foreach(required NM LIBRARY ARCHIVES)
  if(NOT ${required})
    message(FATAL_ERROR "${required} is not set")
  endif()
endforeach()

# The names a file defines, one per line of nm's "name type" output; with
# STRONG_ONLY, only the non-weak external ones.
function(defined_names file strong_only result)
  set(arguments --defined-only --format=posix)
  if(strong_only)
    list(APPEND arguments --extern-only)
  endif()
  execute_process(COMMAND ${NM} ${arguments} ${file} OUTPUT_VARIABLE listing ERROR_VARIABLE problem
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} ${file} failed: ${problem}")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  # "name type [value size]"; an archive adds "member.o:" header lines.
  list(FILTER lines INCLUDE REGEX "^[^ ]+ [A-Za-z]( |$)")
  if(strong_only)
    list(FILTER lines EXCLUDE REGEX "^[^ ]+ [WVwvUu]( |$)")
  endif()
  list(TRANSFORM lines REPLACE "^([^ ]+) .*$" "\\1" OUTPUT_VARIABLE names)
  set(${result} "${names}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" ARCHIVES "${ARCHIVES}")
set(engine_names "")
foreach(archive IN LISTS ARCHIVES)
  defined_names("${archive}" TRUE names)
  list(APPEND engine_names ${names})
endforeach()
if(NOT engine_names)
  message(FATAL_ERROR "the archives ${ARCHIVES} define nothing: nothing to hold the library against")
endif()

defined_names("${LIBRARY}" FALSE library_names)
# The names both define: what the two lists lose when merged.
list(REMOVE_DUPLICATES engine_names)
list(REMOVE_DUPLICATES library_names)
set(merged ${engine_names} ${library_names})
list(REMOVE_DUPLICATES merged)
list(LENGTH engine_names engine_count)
list(LENGTH library_names library_count)
list(LENGTH merged merged_count)
math(EXPR copied_count "${engine_count} + ${library_count} - ${merged_count}")
if(copied_count GREATER 0)
  set(shown "")
  foreach(name IN LISTS engine_names)
    list(FIND library_names "${name}" at)
    if(at GREATER -1)
      list(APPEND shown "${name}")
      list(LENGTH shown shown_count)
      if(shown_count EQUAL 20)
        break()
      endif()
    endif()
  endforeach()
  list(JOIN shown "\n  " shown)
  # NOTICE prints the text as it stands; FATAL_ERROR would re-wrap the
  # line at the terminal's width and split the sentence the check reads.
  message(NOTICE "${LIBRARY} defines ${copied_count} of the engine's own symbols, for instance:\n  ${shown}")
  message(FATAL_ERROR "the window's library holds a copy of the engine")
endif()
message(STATUS "${LIBRARY} defines none of the ${engine_count} symbols of the engine's archives")
