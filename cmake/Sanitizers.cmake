# TRELLMOOR_SANITIZE builds every target, tests and benchmarks included, with GCC's sanitizers: a
# comma-separated list as -fsanitize takes it, "address,undefined" or "thread" (ThreadSanitizer cannot be
# combined with AddressSanitizer). Configure it in a build folder of its own, for example
#
#   cmake -S . -B build-asan -G Ninja -DTRELLMOOR_SANITIZE=address,undefined
#   cmake --build build-asan && (cd build-asan && ctest --parallel 8 -LE slow-under-sanitizer)
#
# Every finding stops the program with a report (undefined behaviour included), so a test that meets
# one fails. Qt, Tesseract, Hunspell and FFmpeg are not instrumented: what they leak, and the races
# ThreadSanitizer sees inside their own code, are listed in the suppression files beside this one, each
# with the reason; the project's own code has no entry there. Tests too slow to run instrumented carry
# the label slow-under-sanitizer.
set(TRELLMOOR_SANITIZE "" CACHE STRING "Sanitizers to build with, as -fsanitize takes them: address,undefined or thread")

if(TRELLMOOR_SANITIZE)
    string(REPLACE "," ";" sanitizers "${TRELLMOOR_SANITIZE}")
    if("address" IN_LIST sanitizers AND "thread" IN_LIST sanitizers)
        message(FATAL_ERROR "TRELLMOOR_SANITIZE: address and thread cannot be combined; build them apart")
    endif()
    add_compile_options(-fsanitize=${TRELLMOOR_SANITIZE} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${TRELLMOOR_SANITIZE})
    if(NOT sanitizers STREQUAL "undefined" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # GCC 12's interprocedural constant propagation crashes on the vectorised loops (LumaMeter.cpp,
        # TextWindowFrames.cpp at -O3) when AddressSanitizer or ThreadSanitizer instruments them.
        add_compile_options(-fno-ipa-cp)
    endif()
    if("undefined" IN_LIST sanitizers)
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()

    # What every instrumented program runs with: the tests, and the programs they start.
    set(supp ${CMAKE_SOURCE_DIR}/cmake/sanitizers)
    set(asan "detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1")
    set(others
        "LSAN_OPTIONS=suppressions=${supp}/lsan.supp:print_suppressions=0"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${supp}/ubsan.supp"
        "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${supp}/tsan.supp")
    set(TRELLMOOR_SANITIZER_ENVIRONMENT "ASAN_OPTIONS=${asan}" ${others})
    # The application's tests play files through Qt Multimedia, whose FFmpeg plugin keeps some of what it
    # allocates. FFmpeg is built without frame pointers, so only the slow unwinder follows such an
    # allocation back to the plugin (or to the player's own decoder), which is what tells the two apart;
    # the library's tests, which recognise text for minutes, keep the fast one.
    set(TRELLMOOR_SANITIZER_ENVIRONMENT_APP "ASAN_OPTIONS=${asan}:fast_unwind_on_malloc=0" ${others})
endif()
