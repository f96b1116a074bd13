# The asset-table generator on a small UI folder: it writes a table with every file, leaves the
# table untouched when the folder's content did not change (even when its times did), rewrites it
# when a file changed, and refuses a folder without index.html.
#   cmake -DTOOL=quib_asset_table -DWORK=folder -P asset_table_test.cmake

set(ui "${WORK}/ui")
set(table "${WORK}/table.cpp")
file(REMOVE_RECURSE "${WORK}")
file(WRITE "${ui}/index.html" "<!doctype html><title>Quib</title>")
file(WRITE "${ui}/assets/main-1.js" "console.log('one')")

function(generate expected_result)
  execute_process(COMMAND "${TOOL}" "${ui}" "${table}" RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL expected_result)
    message(FATAL_ERROR "quib_asset_table gave ${result}, expected ${expected_result}: ${errors}")
  endif()
  set(errors "${errors}" PARENT_SCOPE)
endfunction()

function(inode out)
  execute_process(COMMAND stat -c %i "${table}" OUTPUT_VARIABLE number OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${out} "${number}" PARENT_SCOPE)
endfunction()

generate(0)
file(READ "${table}" content)
foreach(key "\"/index.html\"" "\"/assets/main-1.js\"")
  string(FIND "${content}" "${key}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the table has no entry ${key}")
  endif()
endforeach()
inode(first)

# A rebuild of the UI that writes the same bytes again.
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.01)
file(TOUCH "${ui}/index.html")
generate(0)
inode(second)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "an unchanged UI build rewrote the table")
endif()

file(WRITE "${ui}/assets/main-1.js" "console.log('two')")
generate(0)
file(READ "${table}" changed)
if(changed STREQUAL content)
  message(FATAL_ERROR "a changed file left the table as it was")
endif()

file(REMOVE "${ui}/index.html")
generate(1)
string(FIND "${errors}" "has no index.html" at)
if(at EQUAL -1)
  message(FATAL_ERROR "a folder without index.html was not refused clearly: ${errors}")
endif()
