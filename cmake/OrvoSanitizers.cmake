# The sanitizer builds: compile and link options for every target of the project, set before
# any target is made. The asan, tsan and fuzz presets turn them on; ORVO_BUILD_FUZZ (the fuzz
# build, declared with the other build choices) instruments for libFuzzer as well.
option(ORVO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ORVO_TSAN "Build with ThreadSanitizer" OFF)

# Undefined behaviour ends the process, as a memory error does: a test or a fuzz run that meets
# it fails instead of printing a line and going on.
set(ORVO_UB_FATAL -fno-sanitize-recover=undefined)

if(ORVO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer ${ORVO_UB_FATAL})
    add_link_options(-fsanitize=address,undefined)
endif()
if(ORVO_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
if(ORVO_BUILD_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                        ${ORVO_UB_FATAL})
    add_link_options(-fsanitize=address,undefined)
endif()
