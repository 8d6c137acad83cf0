# How the tests are registered: one helper for the GoogleTest programs and one for the checks
# that are a single command, and the one table of which programs each sanitizer tree builds
# and runs.
include(GoogleTest)

# Programs that open windows run inside xvfb-run, each test with an X server of its own.
set(QUENDRIX_XVFB_RUN xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp")

# quendrix_add_test(<target> PREFIX <area> MAIN juce|gtest|own [X_SERVER] [TIMEOUT <seconds>]
#                   SOURCES <file>... [LINK <library>...] [DEFINITIONS <definition>...]
#                   [DEPENDS <target>...])
# A GoogleTest program whose tests run as <area>.*, each with the TIMEOUT if one is given.
# MAIN says where main() comes from: juce is the common main, which sets up JUCE's message
# manager and links the plug-in's shared code (JUCE and the DSP library with it); gtest is
# GoogleTest's own; own is one among the SOURCES. DEPENDS names what the tests load or run,
# so that building them builds it first. With X_SERVER every test runs inside xvfb-run.
function(quendrix_add_test target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "X_SERVER" "PREFIX;MAIN;TIMEOUT" "SOURCES;LINK;DEFINITIONS;DEPENDS")

    if(arg_MAIN STREQUAL "juce")
        set(main quendrix_juce_test_main)
    elseif(arg_MAIN STREQUAL "gtest")
        set(main GTest::gtest_main)
    elseif(arg_MAIN STREQUAL "own")
        set(main GTest::gtest)
    else()
        message(FATAL_ERROR "quendrix_add_test(${target}): MAIN is juce, gtest or own, not \"${arg_MAIN}\"")
    endif()

    add_executable(${target} ${arg_SOURCES})
    target_link_libraries(${target} PRIVATE ${main} ${arg_LINK} quendrix_test_common quendrix_warnings)
    if(arg_MAIN STREQUAL "juce")
        target_precompile_headers(${target} REUSE_FROM quendrix_test_headers)
    endif()

    if(arg_DEFINITIONS)
        target_compile_definitions(${target} PRIVATE ${arg_DEFINITIONS})
    endif()

    if(arg_DEPENDS)
        add_dependencies(${target} ${arg_DEPENDS})
    endif()

    # gtest_discover_tests puts the target's emulator in front of both the listing and every
    # test, so each test gets an X server of its own (CMake before 3.28, and later ones under
    # policy CMP0158's old behaviour that cmake_minimum_required 3.22 selects, use it without
    # cross-compiling). It reads the emulator when it is called.
    if(arg_X_SERVER)
        set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${QUENDRIX_XVFB_RUN}")
    endif()

    # The Windows tree runs the whole program under Wine as one test (tests/windows).
    if(WIN32)
        return()
    endif()

    set(properties "")
    if(arg_TIMEOUT)
        set(properties PROPERTIES TIMEOUT ${arg_TIMEOUT})
    endif()

    gtest_discover_tests(${target} TEST_PREFIX ${arg_PREFIX}. DISCOVERY_MODE PRE_TEST ${properties})
endfunction()

# quendrix_add_check(<name> [RUN_SERIAL] [TIMEOUT <seconds>] [FIXTURES_SETUP <fixture>...]
#                    [FIXTURES_REQUIRED <fixture>...] [ENVIRONMENT <variable=value>...]
#                    COMMAND <command>...)
# One test that runs one command (a script, a tool, a program under Wine), with its
# properties beside it.
function(quendrix_add_check name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "RUN_SERIAL" "TIMEOUT"
        "FIXTURES_SETUP;FIXTURES_REQUIRED;ENVIRONMENT;COMMAND")
    add_test(NAME ${name} COMMAND ${arg_COMMAND})

    if(arg_RUN_SERIAL)
        set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()

    foreach(property IN ITEMS TIMEOUT FIXTURES_SETUP FIXTURES_REQUIRED ENVIRONMENT)
        if(DEFINED arg_${property})
            set_tests_properties(${name} PROPERTIES ${property} "${arg_${property}}")
        endif()
    endforeach()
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
#   tests gain nothing here that the asan tree does not check; and the module tests' hostile
#   host, whose calls meet the module's own message and timer threads; and the renderer's
#   pipeline, whose stages hand blocks between threads.
set(QUENDRIX_SANITIZER_PROGRAMS
    "asan dsp/quendrix_dsp_tests"
    "asan plugin/quendrix_plugin_tests"
    "asan state/quendrix_state_tests"
    "asan editor/quendrix_editor_tests X_SERVER"
    "asan stress/quendrix_stress_tests X_SERVER"
    "asan module/quendrix_module_tests"
    "asan lv2/quendrix_lv2_tests"
    "asan render/quendrix_render_tests"
    "asan render/quendrix_render_pipeline_tests"
    "tsan module/quendrix_module_tests *Hostile*"
    "tsan render/quendrix_render_pipeline_tests"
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

        quendrix_add_check(${tree}.${test_name} TIMEOUT 1800 ENVIRONMENT ${quendrix_sanitizer_environment}
            COMMAND ${command})
    endforeach()

    if(NOT known)
        message(FATAL_ERROR "QUENDRIX_SANITIZER_TREES: no programs are known for a tree named \"${tree}\"")
    endif()
endfunction()
