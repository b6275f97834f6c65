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
  -sEXPORTED_RUNTIME_METHODS=ENV,FS)

foreach(toy tramol tramol4 tramol5)
  target_link_options(${toy} PRIVATE ${TRAMOL_WEB_LINK_OPTIONS} -sEXPORT_NAME=tramol_toy_${toy})
  set_target_properties(${toy} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TRAMOL_SITE_DIR})
endforeach()

foreach(file index.html page.js draw.js)
  configure_file(${CMAKE_SOURCE_DIR}/web/site/${file} ${TRAMOL_SITE_DIR}/${file} COPYONLY)
endforeach()
