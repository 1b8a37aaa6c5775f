# The JUCE modules the viewer uses, compiled once into the static library "orle-juce" that the GUI layer, the viewer
# and their tests link. JUCE's own CMake support hands its module sources to every target that links a module; here
# only orle-juce links them, and it passes on their include folders and settings, so the module sources are never
# compiled twice.
find_package(JUCE 7.0.5 CONFIG REQUIRED)

set(ORLE_JUCE_MODULES
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
)

add_library(orle-juce STATIC)
target_link_libraries(orle-juce
    PRIVATE ${ORLE_JUCE_MODULES}
    PUBLIC juce::pkgconfig_JUCE_CURL_LINUX_DEPS juce::pkgconfig_JUCE_BROWSER_LINUX_DEPS
           juce::pkgconfig_JUCE_IMG_LINUX_DEPS Threads::Threads ${CMAKE_DL_LIBS})

# X11 declares Font and Time at global scope, so JUCE's names stay inside the juce namespace.
target_compile_definitions(orle-juce PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_WEB_BROWSER=1
    JUCE_USE_CURL=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    DONT_SET_USING_JUCE_NAMESPACE=1
)

foreach(module ${ORLE_JUCE_MODULES})
    target_include_directories(orle-juce SYSTEM INTERFACE $<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(orle-juce INTERFACE $<TARGET_PROPERTY:${module},INTERFACE_COMPILE_DEFINITIONS>)
endforeach()

# Third-party code: its warnings are not ours to fix.
target_compile_options(orle-juce PRIVATE -w)
