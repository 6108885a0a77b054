# Fuzz targets for the parsers of outside input.
#
#   vantrel_fuzz_target(<name> SOURCES ... [LIBS ...] CORPUS <folder>)
#
# A target's source defines LLVMFuzzerTestOneInput. Every build with tests
# links it with a replay driver into <name>_replay, and ctest runs that over
# the corpus folder (label "fuzz"): the seed inputs and every input that once
# failed stay ordinary tests. A clang build with -DVANTREL_FUZZ=ON also links
# it with libFuzzer into <name>_fuzz; scripts/fuzz.sh runs those, a tool like
# the benchmarks.
option(VANTREL_FUZZ "Build the libFuzzer programs (clang only)" OFF)

if(VANTREL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VANTREL_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # Every library of the tree carries the coverage hooks the fuzzer steers by.
  # Undefined behaviour ends the run as a crash does, so the fuzzer keeps
  # the input that showed it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

function(vantrel_fuzz_target name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT A_CORPUS)
    message(FATAL_ERROR "vantrel_fuzz_target(${name}): CORPUS is required")
  endif()
  get_filename_component(corpus ${A_CORPUS} ABSOLUTE)
  if(VANTREL_TESTS)
    add_executable(${name}_replay ${A_SOURCES} $<TARGET_OBJECTS:vantrel_fuzz_replay_main>
                   $<TARGET_OBJECTS:vantrel_testenv>)
    target_link_libraries(${name}_replay PRIVATE ${A_LIBS})
    target_include_directories(${name}_replay PRIVATE ${CMAKE_SOURCE_DIR}/testkit)
    add_test(NAME fuzz.${name} COMMAND ${name}_replay ${corpus})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS "fuzz;unit" TIMEOUT 120
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  if(VANTREL_FUZZ)
    add_executable(${name}_fuzz ${A_SOURCES})
    target_link_libraries(${name}_fuzz PRIVATE ${A_LIBS})
    target_include_directories(${name}_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/testkit)
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY VANTREL_FUZZ_TARGETS "${name}=${corpus}")
  endif()
endfunction()

# clang links the sanitizer runtime and libFuzzer's coverage counters into
# programs only, so a library of the fuzz build leaves their symbols open
# until a program loads it: "-Wl,--no-undefined" cannot hold there. The
# other builds keep it.
function(vantrel_fuzz_allow_open_symbols dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(options ${target} LINK_OPTIONS)
    if(options)
      list(REMOVE_ITEM options -Wl,--no-undefined)
      set_target_properties(${target} PROPERTIES LINK_OPTIONS "${options}")
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    vantrel_fuzz_allow_open_symbols(${subdir})
  endforeach()
endfunction()

# Writes build-dir/fuzz-targets.txt ("name=corpus" per line) for scripts/fuzz.sh.
function(vantrel_fuzz_finish)
  if(VANTREL_FUZZ)
    vantrel_fuzz_allow_open_symbols(${CMAKE_SOURCE_DIR})
  endif()
  get_property(targets GLOBAL PROPERTY VANTREL_FUZZ_TARGETS)
  string(REPLACE ";" "\n" text "${targets}")
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${text}\n")
endfunction()
