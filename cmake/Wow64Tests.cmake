# The 32-bit build's tests are the twins of the 64-bit build's: every ctest entry,
# whoever adds it and however, is registered as NAME_i686 and runs inside the Debian
# sid root whose Wine 10 runs 32-bit programs (scripts/wow64.sh). Windows programs of
# the build get there through the emulator of cmake/mingw-i686.cmake; any other
# command (a prefix script, the Wine server's end) is run inside the root by wow64.sh.
#
# add_test and set_tests_properties are wrapped here for that, before tests/ is read.
# Each argument is passed on bracket-quoted, so that a list value ("A=1;B=2" for
# ENVIRONMENT) stays one argument. Tests named through set_property(TEST ...) or
# get_test_property are not renamed: tests/ uses the two commands above.

set(ZENTAVO_TEST_SUFFIX _i686)
# Where the kernel runs no 32-bit code the twins run on an emulated PC (scripts/wow64-vm.sh),
# where everything takes many times as long: their time limits are that many times longer.
set(ZENTAVO_I686_TIMEOUT_FACTOR 1 CACHE STRING "Factor of the i686 tests' time limits")
set(ZENTAVO_WOW64_RUN ${CMAKE_CURRENT_LIST_DIR}/../scripts/wow64.sh)

function(add_test)
  math(EXPR last "${ARGC} - 1")
  if(ARGV0 STREQUAL "NAME")
    set(nameAt 1)
    set(commandAt -1)
    foreach(i RANGE ${last})
      if(ARGV${i} STREQUAL "COMMAND")
        math(EXPR commandAt "${i} + 1")
        break()
      endif()
    endforeach()
  else()
    set(nameAt 0)
    set(commandAt 1)
  endif()
  set(code "_add_test(")
  foreach(i RANGE ${last})
    set(argument "${ARGV${i}}")
    if(i EQUAL nameAt)
      string(APPEND argument ${ZENTAVO_TEST_SUFFIX})
    elseif(i EQUAL commandAt AND NOT TARGET "${argument}")
      string(APPEND code " [==[${ZENTAVO_WOW64_RUN}]==]")
    endif()
    string(APPEND code " [==[${argument}]==]")
  endforeach()
  cmake_language(EVAL CODE "${code})")
endfunction()

function(set_tests_properties)
  math(EXPR last "${ARGC} - 1")
  set(code "_set_tests_properties(")
  set(inProperties FALSE)
  set(key "")
  set(isKey TRUE)
  foreach(i RANGE ${last})
    set(argument "${ARGV${i}}")
    if(NOT inProperties)
      if(argument STREQUAL "PROPERTIES")
        set(inProperties TRUE)
      else()
        string(APPEND argument ${ZENTAVO_TEST_SUFFIX})
      endif()
    elseif(isKey)
      set(key "${argument}")
      set(isKey FALSE)
    else()
      # DEPENDS names other tests: their twins.
      if(key STREQUAL "DEPENDS")
        list(TRANSFORM argument APPEND ${ZENTAVO_TEST_SUFFIX})
      elseif(key STREQUAL "TIMEOUT")
        math(EXPR argument "${argument} * ${ZENTAVO_I686_TIMEOUT_FACTOR}")
      endif()
      set(isKey TRUE)
    endif()
    string(APPEND code " [==[${argument}]==]")
  endforeach()
  cmake_language(EVAL CODE "${code})")
endfunction()
