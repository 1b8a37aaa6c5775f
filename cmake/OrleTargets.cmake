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
function(orle_precompile_vulkan target)
    target_precompile_headers(${target} PRIVATE
        "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/orle-gfx/Vulkan/VulkanHpp.h>")
endfunction()
