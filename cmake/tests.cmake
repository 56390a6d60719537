# Every test carries its kind as a ctest label, so that one kind can be run
# alone (ctest -L unit):
#   unit     in the test process, against the libraries
#   e2e      a program started under a pseudo-terminal or with pipes
#   vm       a program on a QEMU guest (skipped where QEMU is missing)
#   install  what make install puts under a prefix
#   slow     long runs (minutes)
#   fuzz     a fuzz target's seed corpus replayed once
#   check    a check of the test suite itself
include(GoogleTest)

# kavrin_gtests(TARGET KIND [PREFIX p] [TIMEOUT s] [DISCOVERY_TIMEOUT s]
#               [PROPERTIES name value...])
# registers the GoogleTest cases of TARGET with ctest, each named by its
# case's name or number (NO_PRETTY_VALUES), labelled KIND.
function(kavrin_gtests target kind)
  cmake_parse_arguments(T "" "PREFIX;TIMEOUT;DISCOVERY_TIMEOUT" "PROPERTIES" ${ARGN})
  set(_args NO_PRETTY_VALUES)
  if(T_PREFIX)
    list(APPEND _args TEST_PREFIX ${T_PREFIX})
  endif()
  if(T_DISCOVERY_TIMEOUT)
    list(APPEND _args DISCOVERY_TIMEOUT ${T_DISCOVERY_TIMEOUT})
  endif()
  set(_props LABELS ${kind})
  if(T_TIMEOUT)
    list(APPEND _props TIMEOUT ${T_TIMEOUT})
  endif()
  gtest_discover_tests(${target} ${_args} PROPERTIES ${_props} ${T_PROPERTIES})
endfunction()

# kavrin_test_kind(KIND test...) labels tests made with add_test.
function(kavrin_test_kind kind)
  set_tests_properties(${ARGN} PROPERTIES LABELS ${kind})
endfunction()
