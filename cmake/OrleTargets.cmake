# Warning set for the targets we write ourselves; third-party headers come in as system includes.
function(orle_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
    if(ORLE_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# A unit-test executable of one layer, registered with CTest case by case; TIMEOUT (seconds, default 120) bounds
# each case.
function(orle_add_test_target target)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBRARIES" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES} GTest::gmock GTest::gtest_main)
    orle_set_warnings(${target})
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# Vulkan-Hpp is a very large header: the graphics targets, whose files nearly all read it, parse it once as a
# precompiled header. It is not passed on to dependents, so that targets which only touch the graphics layers in a
# few files (the viewer's data layer and its tests) do not compile it at all.
# With debug information one such header takes over 200 MB, so it is built twice per build tree, not once per
# target: once position-independent for libraries, once for executables (GCC refuses a header built with the other
# setting), and every target reuses the one of its kind. A target whose flags make GCC refuse the shared header
# fails to build under -Winvalid-pch with -Werror, so a mismatch never goes unnoticed.
function(orle_precompile_vulkan target)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set(owner orle-vulkan-pch-executables)
    else()
        set(owner orle-vulkan-pch-libraries)
    endif()
    if(NOT TARGET ${owner})
        set(stub "${PROJECT_BINARY_DIR}/orle-vulkan-pch/${owner}.cpp")
        file(CONFIGURE OUTPUT "${stub}" CONTENT "int main()\n{\n    return 0;\n}\n")
        if(type STREQUAL "EXECUTABLE")
            add_executable(${owner} EXCLUDE_FROM_ALL "${stub}")
        else()
            add_library(${owner} OBJECT EXCLUDE_FROM_ALL "${stub}")
        endif()
        target_precompile_headers(${owner} PRIVATE
            "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/orle-gfx/Vulkan/VulkanHpp.h>")
        target_compile_options(${owner} PRIVATE -pthread)
    endif()
    target_precompile_headers(${target} REUSE_FROM ${owner})
    # -pthread defines _REENTRANT, which GCC counts against a header built without it; the targets that link the GUI
    # framework get it from there, the others get it here.
    target_compile_options(${target} PRIVATE -pthread -Winvalid-pch)
endfunction()
