# How the tests are registered: the in-process programs' helper, and the one table of which
# programs each sanitizer tree builds and runs.
include(GoogleTest)

# Programs that open windows run inside xvfb-run, each test with an X server of its own.
set(QUENDRIX_XVFB_RUN xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp")

# quendrix_add_inprocess_test(NAME PREFIX AREA [X_SERVER] SOURCES...): a GoogleTest program
# that links the plug-in's shared code (JUCE and the DSP library with it) and the common
# main, which sets up JUCE's message manager; its tests run as AREA.*. With X_SERVER every
# test of the program runs inside xvfb-run.
function(quendrix_add_inprocess_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "X_SERVER" "PREFIX" "")
    add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE quendrix_juce_test_main quendrix_warnings)

    # gtest_discover_tests reads the emulator when it is called.
    if(arg_X_SERVER)
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${QUENDRIX_XVFB_RUN}")
    endif()

    gtest_discover_tests(${name} TEST_PREFIX ${arg_PREFIX}. DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 300)
endfunction()

# The sanitizer trees' programs, one row each: TREE PROGRAM (its folder under tests/) and
# optionally X_SERVER and a GoogleTest filter. The name of a tree says which sanitizers it
# is built with, and so which programs run there:
# - asan: QUENDRIX_SANITIZE=address,undefined,float-cast-overflow, every in-process program,
#   the module tests, whose host loads the tree's own module, the LV2 host tests, which load
#   the tree's own LV2 bundle, and the renderer's tests on the tree's renderer and module;
# - tsan: QUENDRIX_SANITIZE=thread,float-cast-overflow, the programs whose tests run threads
#   (the DSP tests run none, and asan checks their conversions); of the stress tests those
#   whose threads share something, since the single-threaded lifecycle, editor and input
#   tests gain nothing here that the asan tree does not check.
set(QUENDRIX_SANITIZER_PROGRAMS
    "asan dsp/quendrix_dsp_tests"
    "asan plugin/quendrix_plugin_tests"
    "asan state/quendrix_state_tests"
    "asan editor/quendrix_editor_tests X_SERVER"
    "asan stress/quendrix_stress_tests X_SERVER"
    "asan module/quendrix_module_tests"
    "asan lv2/quendrix_lv2_tests"
    "asan render/quendrix_render_tests"
    "tsan plugin/quendrix_plugin_tests"
    "tsan state/quendrix_state_tests"
    "tsan stress/quendrix_stress_tests X_SERVER ConcurrencyStress.*:LifecycleStress.TwoHundredInstancesProcessAtOnce")

# Every runtime reads only its own options. Errors end the program at the first report,
# and LeakSanitizer (part of AddressSanitizer) checks at exit; nothing is suppressed.
set(quendrix_sanitizer_environment
    "ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1")

# In a sanitizer tree, quendrix_<tree>_programs builds the tree's programs of the table side
# by side (scripts/test.sh builds it there); `tree` is the tree's name in the table.
function(quendrix_add_sanitizer_programs_target tree)
    add_custom_target(quendrix_${tree}_programs)

    foreach(row IN LISTS QUENDRIX_SANITIZER_PROGRAMS)
        separate_arguments(row UNIX_COMMAND "${row}")
        list(GET row 0 row_tree)
        list(GET row 1 program)

        get_filename_component(program ${program} NAME)

        if(row_tree STREQUAL tree AND TARGET ${program})
            add_dependencies(quendrix_${tree}_programs ${program})
        endif()
    endforeach()
endfunction()

# In the plain tree: one CTest test, TREE.PROGRAM, for each row of the tree named `tree`,
# built at `path`.
function(quendrix_add_sanitized_tests tree path)
    set(known FALSE)

    foreach(row IN LISTS QUENDRIX_SANITIZER_PROGRAMS)
        separate_arguments(row UNIX_COMMAND "${row}")
        list(GET row 0 row_tree)

        if(NOT row_tree STREQUAL tree)
            continue()
        endif()

        set(known TRUE)
        list(GET row 1 program)
        set(options ${row})
        list(REMOVE_AT options 0 1)
        get_filename_component(test_name ${program} NAME)
        set(command ${path}/tests/${program})

        if(options MATCHES "X_SERVER")
            list(REMOVE_ITEM options X_SERVER)
            list(PREPEND command ${QUENDRIX_XVFB_RUN})
        endif()

        if(options)
            list(APPEND command --gtest_filter=${options})
        endif()

        add_test(NAME ${tree}.${test_name} COMMAND ${command})
        set_tests_properties(${tree}.${test_name} PROPERTIES
            ENVIRONMENT "${quendrix_sanitizer_environment}"
            TIMEOUT 1800)
    endforeach()

    if(NOT known)
        message(FATAL_ERROR "QUENDRIX_SANITIZER_TREES: no programs are known for a tree named \"${tree}\"")
    endif()
endfunction()
