# Checks the stripped stub against its budget and pads it to exactly the
# budget, so that a payload appended behind it starts at the offset compiled
# into the stub.   cmake -DSTUB=<exe> -DBUDGET=<bytes> -P pad-stub.cmake
file(SIZE "${STUB}" size)
message(STATUS "quill-stub.exe: ${size} bytes stripped, budget ${BUDGET}")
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
