# Common settings of every Kavro target: sources are included from the checkout's root
# ("audio/Deck.h"), and the precompiled JUCE header is compiled once and reused.
function(kavro_target target)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC kavro_juce)
    # Our own code stays free of warnings; KAVRO_WERROR (on by default) keeps it so.
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow $<$<BOOL:${KAVRO_WERROR}>:-Werror>)
    # GCC refuses a precompiled header built with other code-generation flags: executables
    # would get -fPIE where the libraries have -fPIC, so they are compiled with -fPIC too.
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
        target_compile_options(${target} PRIVATE -fPIC)
    endif()
    target_precompile_headers(${target} REUSE_FROM kavro_juce_pch)
endfunction()

# A folder library: kavro_library(kavro_audio Deck.cpp ...)
function(kavro_library target)
    add_library(${target} STATIC ${ARGN})
    kavro_target(${target})
endfunction()

# A test executable of one folder: every *Test.cpp under the folder, with the shared
# test support and GoogleTest; tests are discovered when ctest runs. Tests matching the
# WINDOW_TESTS filter (a gtest filter, e.g. "MainWindow*:Binary*") open windows on the shared
# X server: they take the resource lock "kavro_window", so they run one at a time. Tests
# matching the FIXED_PORT_TESTS filter bind the program's fixed network ports (not a free
# one): they take the resource lock "kavro_fixed_ports". Tests matching the INNER_TESTS filter
# are run by other tests only (under an X server of their own that a script starts, or as a
# child process's mode): they are not discovered here, so no run lists them as skipped.
function(kavro_test_executable target)
    cmake_parse_arguments(ARG "" "WINDOW_TESTS;FIXED_PORT_TESTS;INNER_TESTS" "SOURCES;LINKS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    kavro_target(${target})
    target_link_libraries(${target} PRIVATE ${ARG_LINKS} kavro_test_support GTest::gtest GTest::gmock)
    set(locked "")
    foreach(filter IN ITEMS "${ARG_WINDOW_TESTS}" "${ARG_FIXED_PORT_TESTS}" "${ARG_INNER_TESTS}")
        if(filter)
            list(APPEND locked "${filter}")
        endif()
    endforeach()
    set(notInner "")
    if(ARG_INNER_TESTS)
        set(notInner "-${ARG_INNER_TESTS}")
    endif()
    if(locked)
        string(JOIN ":" unlocked ${locked})
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            TEST_FILTER "-${unlocked}" PROPERTIES TIMEOUT 600)
    else()
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            PROPERTIES TIMEOUT 600)
    endif()
    if(ARG_WINDOW_TESTS)
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            TEST_FILTER "${ARG_WINDOW_TESTS}${notInner}" PROPERTIES TIMEOUT 600 RESOURCE_LOCK kavro_window)
    endif()
    if(ARG_FIXED_PORT_TESTS)
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
            TEST_FILTER "${ARG_FIXED_PORT_TESTS}${notInner}" PROPERTIES TIMEOUT 600 RESOURCE_LOCK kavro_fixed_ports)
    endif()
endfunction()

# A Google Benchmark executable.
function(kavro_benchmark target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    kavro_target(${target})
    target_link_libraries(${target} PRIVATE ${ARG_LINKS} kavro_bench_support benchmark::benchmark)
endfunction()

# Resource files compiled into a library, looked up by name. The framework's generator only
# depends on its list of file names, so the files themselves are added to its dependencies:
# an edited table or picture is compiled in again without a fresh configure.
function(kavro_binary_data target)
    cmake_parse_arguments(ARG "" "HEADER_NAME;NAMESPACE" "SOURCES" ${ARGN})
    juce_add_binary_data(${target} HEADER_NAME ${ARG_HEADER_NAME} NAMESPACE ${ARG_NAMESPACE} SOURCES ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${target}/JuceLibraryCode/BinaryData1.cpp"
                       APPEND DEPENDS ${ARG_SOURCES})
endfunction()
