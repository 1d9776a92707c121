# Run by CTest before the tests of a binary start, whenever the binary is newer than the list written for
# it: lists the binary's tests and writes the add_test calls that run them.
#
# A test whose name matches a pattern of ALONE runs in a process of its own; the rest of its suite runs in
# one process, registered under the suite's name. Starting a test binary (Qt, Tesseract, FFmpeg's
# libraries) costs about as much as most of its tests do, and a suite's tests share no state: each test
# has folders of its own, so a suite passes whole as its tests pass one by one. Tests that make and
# analyse media run alone, so that CTest spreads them over the cores and names each one in its timings.
#
# Patterns are gtest filters (`*` and `?`, `:` between them). Tests that match SLOW carry the label
# slow-under-sanitizer; tests that match SIDE_BY_SIDE count as four of a parallel run's jobs and start
# first. Both run alone. A run with no times of its own yet starts the tests that run alone before the
# suites, so that the short suites fill the cores at its end rather than a long test holding it open.

# Whether `name` matches one of `patterns` (a list of gtest filter patterns); the answer in `out`.
function(_trellmoor_matches out name patterns)
    foreach(pattern IN LISTS patterns)
        string(REPLACE "." "\\." glob "${pattern}")
        string(REPLACE "*" ".*" glob "${glob}")
        string(REPLACE "?" "." glob "${glob}")
        if(name MATCHES "^${glob}$")
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} FALSE PARENT_SCOPE)
endfunction()

function(trellmoor_register_tests)
    cmake_parse_arguments(arg "" "EXECUTABLE;WORKING_DIRECTORY;TIMEOUT;TESTS_FILE;ALONE;SLOW;SIDE_BY_SIDE"
        "EMULATOR" ${ARGN})
    string(REPLACE ":" ";" alonePatterns "${arg_ALONE}")
    string(REPLACE ":" ";" slowPatterns "${arg_SLOW}")
    string(REPLACE ":" ";" sideBySidePatterns "${arg_SIDE_BY_SIDE}")

    execute_process(COMMAND ${arg_EMULATOR} "${arg_EXECUTABLE}" --gtest_list_tests
        WORKING_DIRECTORY "${arg_WORKING_DIRECTORY}"
        TIMEOUT 60
        OUTPUT_VARIABLE listing
        ERROR_VARIABLE errors
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Listing the tests of ${arg_EXECUTABLE} failed (${result}):\n${listing}${errors}")
    endif()
    # "Suite." then "  Test" lines; a parameterised suite or case carries a "  # …" comment after its name.
    # Names never hold the list separator or brackets, which the comments may.
    string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
    string(REGEX REPLACE "[][;]" "" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")

    set(suite "")
    set(members "")
    set(script "")
    set(timeout TIMEOUT ${arg_TIMEOUT})
    set(skip SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    # gtest lists each suite's tests together: a suite's batch is written once its last test is read.
    list(APPEND lines "")
    foreach(line IN LISTS lines)
        if(NOT line MATCHES "^  (.+)$")
            list(LENGTH members count)
            if(count EQUAL 1)
                # A suite of one test is named by its test.
                _trellmoor_add(script "${members}" "${members}" "${timeout};${skip}")
            elseif(count GREATER 1)
                list(JOIN members ":" filter)
                _trellmoor_add(script "${suite}" "${filter}" "${timeout}")
            endif()
            set(members "")
            set(suite "")
            if(line MATCHES "^([^ ].*)\\.$")
                set(suite "${CMAKE_MATCH_1}")
            endif()
            continue()
        elseif(suite STREQUAL "")
            continue()
        endif()
        set(name "${suite}.${CMAKE_MATCH_1}")
        _trellmoor_matches(slow "${name}" "${slowPatterns}")
        _trellmoor_matches(sideBySide "${name}" "${sideBySidePatterns}")
        _trellmoor_matches(alone "${name}" "${alonePatterns}")
        set(disabled FALSE)
        if(name MATCHES "(^|[./])DISABLED_")
            set(disabled TRUE)
        endif()
        if(NOT (slow OR sideBySide OR alone OR disabled))
            list(APPEND members "${name}")
            continue()
        endif()
        set(properties ${timeout} ${skip})
        if(slow)
            list(APPEND properties LABELS slow-under-sanitizer)
        endif()
        if(sideBySide)
            list(APPEND properties PROCESSORS 4 COST 100)
        else()
            list(APPEND properties COST 10)
        endif()
        if(disabled)
            list(APPEND properties DISABLED TRUE)
        endif()
        _trellmoor_add(script "${name}" "${name}" "${properties}")
    endforeach()
    file(WRITE "${arg_TESTS_FILE}" "${script}")
endfunction()

# Appends to the variable `out` the add_test and set_tests_properties calls of a test `name` that runs the
# gtest `filter` of the caller's executable through its emulator, with the given `properties`.
function(_trellmoor_add out name filter properties)
    set(command "")
    foreach(word IN LISTS arg_EMULATOR ITEMS "${arg_EXECUTABLE}" "--gtest_filter=${filter}")
        string(APPEND command " [==[${word}]==]")
    endforeach()
    set(text "add_test([==[${name}]==]${command})\n")
    string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY "
        "[==[${arg_WORKING_DIRECTORY}]==]")
    foreach(word IN LISTS properties)
        string(APPEND text " [==[${word}]==]")
    endforeach()
    set(${out} "${${out}}${text})\n" PARENT_SCOPE)
endfunction()
