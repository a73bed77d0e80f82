# GoogleTest, built from Debian's source copy for every build so that the cross build and the
# sanitizer variants get a matching library.
set(DV_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${DV_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

set(DV_TEST_RESULTS ${CMAKE_BINARY_DIR}/test-results)
file(MAKE_DIRECTORY ${DV_TEST_RESULTS})

# Each build tree's tests name their objects in a namespace of their own (the native stand-in
# reads it; Wine keeps each tree apart by its own prefix), so that build trees tested at once on
# one machine never meet.
string(MD5 DV_TEST_NAMESPACE ${CMAKE_BINARY_DIR})
string(SUBSTRING ${DV_TEST_NAMESPACE} 0 12 DV_TEST_NAMESPACE)

# dv_add_gtest(<name> SOURCES <files...> [LIBRARIES <targets...>] [HELPERS <targets...>]
#              [FIXED_CHANNEL] [REGISTERS_FILTERS])
# One test executable; CTest runs it once and it writes <name>.xml for the test summary.
# HELPERS are the child-process executables the tests start; they are built with it.
# FIXED_CHANNEL marks tests that use the filters' one fixed channel name: CTest runs no two of
# them at once.
# REGISTERS_FILTERS marks tests that register filters or modules with the system: under Wine
# all tests of a build tree share one registry and one filter mapper, so CTest runs no two of
# them at once.
function(dv_add_gtest name)
    cmake_parse_arguments(T "FIXED_CHANNEL;REGISTERS_FILTERS" "" "SOURCES;LIBRARIES;HELPERS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE GTest::gtest_main ${T_LIBRARIES})
    if(T_HELPERS)
        add_dependencies(${name} ${T_HELPERS})
    endif()
    add_test(NAME ${name} COMMAND ${name} --gtest_output=xml:${name}.xml
             WORKING_DIRECTORY ${DV_TEST_RESULTS})
    # The label tells the test script which tests write a GoogleTest report.
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS gtest
                         ENVIRONMENT DRAVENHOLT_NAMESPACE=${DV_TEST_NAMESPACE})
    if(T_FIXED_CHANNEL)
        set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK dv_fixed_channel)
    endif()
    if(T_REGISTERS_FILTERS)
        set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK dv_filter_registration)
    endif()
endfunction()

# dv_add_fuzz_target(<name> SOURCES <files...> [LIBRARIES <targets...>] [WITHOUT_SLEEPS])
# A libFuzzer target, built only when DV_FUZZ is on; the test script runs each for a fixed time.
# WITHOUT_SLEEPS turns the sleeps of the code the target links statically into yields, for
# targets that open and close the channel on every input (tests/support/FuzzWithoutSleeps.cpp).
add_custom_target(fuzz)
set_property(GLOBAL PROPERTY DV_FUZZ_TARGETS "")
function(dv_add_fuzz_target name)
    if(NOT DV_FUZZ)
        return()
    endif()
    cmake_parse_arguments(F "WITHOUT_SLEEPS" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${F_SOURCES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    if(F_WITHOUT_SLEEPS)
        target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/FuzzWithoutSleeps.cpp)
        # Sleep(DWORD) as the C++ compiler names it.
        target_link_options(${name} PRIVATE -Wl,--wrap=_Z5Sleepj)
    endif()
    target_link_libraries(${name} PRIVATE ${F_LIBRARIES})
    add_dependencies(fuzz ${name})
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${name}\n")
endfunction()
file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt "")

# The real capture clients the end-to-end tests run under Wine (scripts/install-deps puts them
# there): ffmpeg.exe builds with a DirectShow input, 64-bit and 32-bit.
set(DV_FFMPEG_X64 ${CMAKE_SOURCE_DIR}/build/clients/node_modules/@ffmpeg-installer/win32-x64/ffmpeg.exe
    CACHE FILEPATH "64-bit Windows ffmpeg.exe for the end-to-end tests")
set(DV_FFMPEG_X86 ${CMAKE_SOURCE_DIR}/build/clients/node_modules/@ffmpeg-installer/win32-ia32/ffmpeg.exe
    CACHE FILEPATH "32-bit Windows ffmpeg.exe for the end-to-end tests")
# The 32-bit build's cross-bitness tests run the 64-bit build's programs beside its own;
# scripts/test builds the 64-bit build first.
set(DV_X64_BINARY_DIR ${CMAKE_SOURCE_DIR}/build/windows/bin
    CACHE PATH "bin folder of the 64-bit Windows build, for the cross-bitness tests")
# A program sees only the card of its own bitness: a build's tests record with the ffmpeg.exe of
# the build's bitness.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(DV_FFMPEG ${DV_FFMPEG_X86})
else()
    set(DV_FFMPEG ${DV_FFMPEG_X64})
endif()
