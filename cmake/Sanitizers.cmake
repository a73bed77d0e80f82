# Sanitizer instrumentation for the native variants; it applies to everything built, GoogleTest too.
if(DV_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(DV_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread)
    add_link_options(-fsanitize=thread)
elseif(NOT DV_SANITIZE STREQUAL "")
    message(FATAL_ERROR "DV_SANITIZE must be empty, address or thread")
endif()

# The fuzz build instruments all code for coverage; only its fuzz targets link libFuzzer's main.
# Undefined behaviour ends the run like any other finding.
if(DV_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
