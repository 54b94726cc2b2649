# The browser build: the program with its web host as zarpel.js and zarpel.wasm, the speaker's
# synthesis as zarpel-speaker.wasm, beside the
# page (index.html, its two scripts and its service worker) and the maze file, all in
# ZARPEL_WEB_OUT, which any static server can serve as it is. scripts/build-web.sh configures it.
set(ZARPEL_WEB_OUT "" CACHE PATH "Where the page goes")
set(ZARPEL_WEB_MAZE_FILE "" CACHE FILEPATH "The maze file that a native build packed")
if(NOT ZARPEL_WEB_OUT OR NOT EXISTS "${ZARPEL_WEB_MAZE_FILE}")
    message(FATAL_ERROR "The browser build needs ZARPEL_WEB_OUT and ZARPEL_WEB_MAZE_FILE")
endif()

zarpel_layer(zarpel_web_page
    SOURCES platform/hosts/web/browser_page.cpp
    HEADERS platform/hosts/web/browser_page.h
    USES zarpel_web)
zarpel_layer(zarpel_web_main
    SOURCES shell/web_main.cpp
    SEES zarpel_shell zarpel_web_page zarpel_web zarpel_kept zarpel_platform zarpel_seam)

add_executable(zarpel_browser)
target_link_libraries(zarpel_browser PRIVATE zarpel_web_main zarpel_web_page zarpel_web
                      zarpel_kept zarpel_speaker ${ZARPEL_PROGRAM_LIBS})
set_target_properties(zarpel_browser PROPERTIES OUTPUT_NAME zarpel SUFFIX .js
                      RUNTIME_OUTPUT_DIRECTORY ${ZARPEL_WEB_OUT})
# Asyncify lets the program's waits return to the browser and carry on later; the game's
# deepest wait needs more than the default 4 KiB to unwind through.
target_link_options(zarpel_browser PRIVATE
    -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web
    -sEXPORTED_FUNCTIONS=_zarpel_web_run,_zarpel_web_quit
    -sEXPORTED_RUNTIME_METHODS=ccall,FS --no-entry)

# The speaker synthesis again, on its own, for the page's audio node (zarpel-audio.js): the
# node's thread cannot run the program's module, and this one needs nothing from the page.
# Without exceptions (the synthesis throws none), so that the module needs no glue.
add_executable(zarpel_speaker_node platform/hosts/web/speaker_node.cpp
               platform/hosts/speaker/speaker_synth.cpp)
target_include_directories(zarpel_speaker_node PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(zarpel_speaker_node PRIVATE -fno-exceptions)
set_target_properties(zarpel_speaker_node PROPERTIES OUTPUT_NAME zarpel-speaker SUFFIX .wasm
                      RUNTIME_OUTPUT_DIRECTORY ${ZARPEL_WEB_OUT})
target_link_options(zarpel_speaker_node PRIVATE
    -fno-exceptions -sSTANDALONE_WASM -sINITIAL_MEMORY=1MB -sTOTAL_STACK=64KB --no-entry
    -sEXPORTED_FUNCTIONS=_zs_block,_zs_start,_zs_change,_zs_stop,_zs_render,_zs_late_samples)

set(page_files index.html zarpel-page.js zarpel-audio.js zarpel-offline.js)
set(copied "")
foreach(f IN LISTS page_files)
    add_custom_command(OUTPUT ${ZARPEL_WEB_OUT}/${f}
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/src/platform/hosts/web/${f}
                ${ZARPEL_WEB_OUT}/${f}
        DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/hosts/web/${f})
    list(APPEND copied ${ZARPEL_WEB_OUT}/${f})
endforeach()
add_custom_command(OUTPUT ${ZARPEL_WEB_OUT}/WORMSCRN.DAT
    COMMAND ${CMAKE_COMMAND} -E copy ${ZARPEL_WEB_MAZE_FILE} ${ZARPEL_WEB_OUT}/WORMSCRN.DAT
    DEPENDS ${ZARPEL_WEB_MAZE_FILE})
add_custom_target(web ALL DEPENDS zarpel_browser zarpel_speaker_node ${copied} ${ZARPEL_WEB_OUT}/WORMSCRN.DAT)
