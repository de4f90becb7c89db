# Fails when a text the program shows has no finished translation in some .ts file. Runs lupdate
# over the same sources as the update_translations target, on a copy of each .ts file (the
# repository's files are left alone), then lrelease on the copy, and reads their own reports:
#   lupdate: "Found N source text(s) (X new and Y already existing)": X texts missing from the file;
#   lrelease: "(F finished and U unfinished)" and "Ignored K untranslated source text(s)".
# Variables: LUPDATE, LRELEASE, PROJECT (the lupdate project .cmake file written by CMake),
# GENERATOR (Qt's GenerateLUpdateProject.cmake), WORK_DIR.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
include("${PROJECT}")

set(failures "")
if(NOT lupdate_translations)
  string(APPEND failures "no .ts file in resources/translations\n")
endif()
foreach(ts IN LISTS lupdate_translations)
  get_filename_component(name "${ts}" NAME)
  set(copy "${WORK_DIR}/${name}")
  file(COPY_FILE "${ts}" "${copy}")
  # The project of update_translations, with the copy in place of the repository's file.
  file(WRITE "${WORK_DIR}/${name}.cmake" "include(\"${PROJECT}\")\nset(lupdate_translations \"${copy}\")\n")
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DIN_FILE=${WORK_DIR}/${name}.cmake"
                          "-DOUT_FILE=${WORK_DIR}/${name}.json" -P "${GENERATOR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Could not write the lupdate project file")
  endif()
  execute_process(COMMAND "${LUPDATE}" -project "${WORK_DIR}/${name}.json" -no-obsolete
                          -locations none
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  string(REPLACE "\n" "\n    " report "${out}${err}")
  message("lupdate ${name}:\n    ${report}")
  if(NOT rc EQUAL 0)
    string(APPEND failures "${name}: lupdate failed\n")
  endif()
  if("${out}${err}" MATCHES "\\(([0-9]+) new and")
    if(NOT CMAKE_MATCH_1 EQUAL 0)
      string(APPEND failures "${name}: ${CMAKE_MATCH_1} text(s) of the sources are missing; "
                             "run the update_translations target and translate them\n")
    endif()
  else()
    string(APPEND failures "${name}: no count of new texts in lupdate's report\n")
  endif()
  # lupdate's warnings name texts it could not read (tr() in a class without Q_OBJECT, a context
  # it cannot tell): those would show untranslated.
  if("${out}${err}" MATCHES "[Ww]arning")
    string(APPEND failures "${name}: lupdate warns about the sources\n")
  endif()

  execute_process(COMMAND "${LRELEASE}" "${copy}" -qm "${WORK_DIR}/${name}.qm"
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  string(REPLACE "\n" "\n    " report "${out}${err}")
  message("lrelease ${name}:\n    ${report}")
  if(NOT rc EQUAL 0)
    string(APPEND failures "${name}: lrelease failed\n")
  endif()
  if("${out}${err}" MATCHES "\\(([0-9]+) finished and ([0-9]+) unfinished\\)")
    if(NOT CMAKE_MATCH_2 EQUAL 0)
      string(APPEND failures "${name}: ${CMAKE_MATCH_2} unfinished translation(s)\n")
    endif()
  else()
    string(APPEND failures "${name}: no count of unfinished texts in lrelease's report\n")
  endif()
  if("${out}${err}" MATCHES "Ignored ([0-9]+) untranslated")
    string(APPEND failures "${name}: ${CMAKE_MATCH_1} untranslated text(s)\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "Translations are not complete:\n${failures}")
endif()
