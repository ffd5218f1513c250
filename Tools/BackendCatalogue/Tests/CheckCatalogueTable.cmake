# The catalogue generator against damaged tables: each damage stops it with
# the table's line and what is wrong, and writes no header; the intact table
# gives the build's own header.
#   cmake -DSOURCE=<repository> -DBUILT=<the build's header> -DWORK=<scratch folder> -P CheckCatalogueTable.cmake
cmake_minimum_required(VERSION 3.20)
set(generator ${SOURCE}/Tools/BackendCatalogue/BackendCatalogue.cmake)
file(READ ${SOURCE}/Data/Backend/Catalogue.tsv intact)
file(MAKE_DIRECTORY ${WORK})
set(failures 0)

function(run_generator text out_result out_message)
  file(WRITE ${WORK}/table.tsv "${text}")
  file(REMOVE ${WORK}/header.h)
  execute_process(COMMAND ${CMAKE_COMMAND} -DTABLE=${WORK}/table.tsv -DHEADER=${WORK}/header.h -P ${generator}
    RESULT_VARIABLE result ERROR_VARIABLE message OUTPUT_QUIET)
  # CMake wraps its messages: one space for every run of blanks.
  string(REGEX REPLACE "[ \n]+" " " message "${message}")
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_message} "${message}" PARENT_SCOPE)
endfunction()

run_generator("${intact}" result message)
file(READ ${WORK}/header.h written)
file(READ ${BUILT} built)
if(NOT result EQUAL 0 OR NOT written STREQUAL built)
  message(SEND_ERROR "the intact table: result ${result}, header as built: no\n${message}")
endif()

# Each case: a text to replace, its replacement, and what the message must say.
set(cases
  "BackendKeyApi\t1\tkey\tLookup" "BackendKeyApi\t7\tkey\tLookup" "position 7, 1 expected"
  "\tLookup\t" "\tKeyOperation000\t" "operation KeyOperation000 is named twice"
  "/Server/Lookup\t" "/Server/KeyOperation000\t" "path /Server/KeyOperation000 is used twice"
  "\t4\tsession\tQueryStats" "\t4\topen\tQueryStats" "116 session"
  "\t75\tsign-in\t" "\t75\tkey\t" "group \"key\" of a player operation"
  "BackendKeyApi\t2\tkey" "BackendKeyApi\t2\tsession" "a key operation's group is key"
  "BackendPlayerApi\t0\t" "BackendTokenApi\t0\t" "class \"BackendTokenApi\""
  "\tLookupRequest\thand" "\tLookupRequest\tmade" "\"made\" is neither hand nor table"
  "\tSignInResult\thand" "\tSignInResult\ttable" "SignInResult is marked both hand and table"
  "\tLookupResult\thand" "\tLookupRequest\thand" "LookupRequest is both a request and a result"
  "\t/Server/Lookup\t" "\t/Server/Lo okup\t" "is not an endpoint path"
  "\tLookup\t" "\tlookup\t" "\"lookup\" is not a name"
  "\tLookupRequest\thand\tLookupResult\thand" "\tLookupRequest\thand\tLookupResult" "8 fields, 9 expected")
list(LENGTH cases count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 3)
  math(EXPR j "${i} + 1")
  math(EXPR k "${i} + 2")
  list(GET cases ${i} from)
  list(GET cases ${j} to)
  list(GET cases ${k} expected)
  string(FIND "${intact}" "${from}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "case ${i}: \"${from}\" is not in the table")
    continue()
  endif()
  string(SUBSTRING "${intact}" 0 ${at} head)
  string(LENGTH "${from}" length)
  math(EXPR rest "${at} + ${length}")
  string(SUBSTRING "${intact}" ${rest} -1 tail)
  run_generator("${head}${to}${tail}" result message)
  if(result EQUAL 0 OR EXISTS ${WORK}/header.h OR NOT message MATCHES "${expected}")
    message(SEND_ERROR "damage \"${to}\": result ${result}, message:\n${message}\nexpected: ${expected}")
  endif()
endforeach()

# Random damage: a line dropped, or two lines swapped; each either stops the
# generator with a message about the table or, never silently, passes.
string(REPLACE "\n" ";" lines "${intact}")
list(LENGTH lines line_count)
math(EXPR top "${line_count} - 2")
foreach(round RANGE 1 12)
  string(RANDOM LENGTH 4 ALPHABET 0123456789 RANDOM_SEED ${round} a)
  string(RANDOM LENGTH 4 ALPHABET 0123456789 RANDOM_SEED ${round}7 b)
  math(EXPR a "${a} % ${top} + 10")
  math(EXPR b "${b} % ${top} + 10")
  if(a GREATER top)
    set(a ${top})
  endif()
  if(b GREATER top)
    set(b ${top})
  endif()
  set(damaged ${lines})
  if(round LESS 7)
    list(REMOVE_AT damaged ${a})
  elseif(NOT a EQUAL b)
    list(GET damaged ${a} line_a)
    list(GET damaged ${b} line_b)
    list(REMOVE_AT damaged ${a})
    list(INSERT damaged ${a} "${line_b}")
    list(REMOVE_AT damaged ${b})
    list(INSERT damaged ${b} "${line_a}")
  else()
    continue()
  endif()
  string(REPLACE ";" "\n" text "${damaged}")
  run_generator("${text}" result message)
  if(result EQUAL 0 OR NOT message MATCHES "table.tsv")
    message(SEND_ERROR "round ${round} (lines ${a}, ${b}): result ${result}, message:\n${message}")
  endif()
endforeach()
