# Checks the stripped stub against its budget and pads it to exactly the
# budget, so that a payload appended behind it starts at the offset compiled
# into the stub. With MAP (the link map) and PYTHON, it first prints what each
# part of the stub weighs (scripts/stub-weights).
#   cmake -DSTUB=<exe> -DBUDGET=<bytes> [-DMAP=<map> -DPYTHON=<python3>] -P pad-stub.cmake
file(SIZE "${STUB}" size)
if(DEFINED MAP AND DEFINED PYTHON)
  execute_process(COMMAND "${PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/../scripts/stub-weights" "${MAP}" "${STUB}" ${BUDGET})
endif()
math(EXPR free "${BUDGET} - ${size}")
message(STATUS "quill-stub.exe: ${size} bytes stripped, budget ${BUDGET}, ${free} bytes free")
if(size GREATER BUDGET)
  file(REMOVE "${STUB}")
  message(FATAL_ERROR "quill-stub.exe is ${size} bytes, over its budget of ${BUDGET} bytes")
endif()
if(size LESS BUDGET)
  execute_process(COMMAND truncate -s ${BUDGET} "${STUB}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not pad ${STUB}")
  endif()
endif()
