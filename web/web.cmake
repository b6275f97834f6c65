# The web build: every toy as <toy>.js and <toy>.wasm in site/, beside the page that plays
# them (web/site). Included from the top CMakeLists.txt when the compiler is emscripten.
set(TRAMOL_SITE_DIR ${CMAKE_BINARY_DIR}/site)

# The toys' loops block: ASYNCIFY lets the wait for the browser's next frame unwind their
# stack and rewind it later. Only direct calls lead there, so indirect calls need no
# instrumenting (half the size). Each toy is a module of its own, made on demand by the page
# (tramol_toy_<toy>) or by node in the tests.
set(TRAMOL_WEB_LINK_OPTIONS
  -sASYNCIFY
  -sASYNCIFY_IGNORE_INDIRECT
  -sASYNCIFY_IMPORTS=page_wait_frame
  -sMODULARIZE
  -sENVIRONMENT=web,node
  -sALLOW_MEMORY_GROWTH
  -sEXIT_RUNTIME
  -sEXPORTED_RUNTIME_METHODS=ENV,FS,UTF8ToString
  # src/entry/web_run.cpp's, beside the display's (EMSCRIPTEN_KEEPALIVE there)
  -sEXPORTED_FUNCTIONS=_main,_tramol_web_replaying,_tramol_web_input_so_far,_tramol_web_input_bytes,_tramol_web_host_keys,_tramol_web_host_keys_text)

# What runs once a run or once an event (settings, scripts, files, the entry point) is built for
# size; the toys, the machine's parts and the display keep the speed of -O3.
foreach(target pc_text pc_settings pc_script pc_files pc_host pc_entry pc_display tramol tramol4 tramol5)
  target_compile_options(${target} PRIVATE -Oz)
endforeach()
# but the recording's encoder, which works every frame a recording is made
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/files/gif_lzw.cpp ${CMAKE_SOURCE_DIR}/src/files/gif_recording.cpp
  TARGET_DIRECTORY pc_files PROPERTIES COMPILE_OPTIONS -O3)

foreach(toy tramol tramol4 tramol5)
  target_link_options(${toy} PRIVATE ${TRAMOL_WEB_LINK_OPTIONS} -sEXPORT_NAME=tramol_toy_${toy})
  set_target_properties(${toy} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TRAMOL_SITE_DIR})
endforeach()

foreach(file index.html page.js draw.js play.js shared-memory.js share.js offline.js manifest.webmanifest)
  configure_file(${CMAKE_SOURCE_DIR}/web/site/${file} ${TRAMOL_SITE_DIR}/${file} COPYONLY)
endforeach()
# The app's icons: the toys' own (data/icons).
foreach(icon tramol5/128 tramol5/256 tramol/128 tramol4/128)
  string(REPLACE "/" ";" parts ${icon})
  list(GET parts 0 toy)
  list(GET parts 1 size)
  configure_file(${CMAKE_SOURCE_DIR}/data/icons/hicolor/${size}x${size}/apps/${toy}.png ${TRAMOL_SITE_DIR}/icons/${toy}-${size}.png COPYONLY)
endforeach()

# Once the toys are linked: the service worker with the files' hashes, and the second site
# folder, site-file/, whose page plays from disk (file://). Node comes with emscripten.
add_custom_target(web_site ALL
  COMMAND ${NODE_JS_EXECUTABLE} ${CMAKE_SOURCE_DIR}/web/make_site.mjs ${TRAMOL_SITE_DIR} ${PROJECT_VERSION} ${CMAKE_BINARY_DIR}/site-file
  DEPENDS tramol tramol4 tramol5 ${CMAKE_SOURCE_DIR}/web/make_site.mjs ${CMAKE_SOURCE_DIR}/web/site/sw.js
  COMMENT "The service worker and the page for file://"
  VERBATIM)

# The web preset's own tests: the page in headless Chromium, on this build's site (the
# native build's web tests also compare every frame under node with the native toys').
if(BUILD_TESTING)
  add_test(NAME web_browser_test COMMAND ${CMAKE_SOURCE_DIR}/web/tests/browser_test.sh ${TRAMOL_SITE_DIR})
  set_tests_properties(web_browser_test PROPERTIES LABELS web SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
