# Turns each SCRIPTS file NAME.sql into `extern const char* const kNAMEScript`
# (raw text) in the generated source OUT. Declare the constants where used:
#   extern const char* const kNewDBScript;   // from schema/NewDB.sql
separate_arguments(SCRIPTS)
set(content "// Generated from the schema scripts; do not edit.\n")
foreach(script IN LISTS SCRIPTS)
  get_filename_component(name ${script} NAME_WE)
  file(READ ${script} text)
  # Raw string literals are limited in length by some compilers; split into
  # chunks joined by the preprocessor.
  string(LENGTH "${text}" len)
  set(pieces "")
  set(pos 0)
  while(pos LESS len)
    string(SUBSTRING "${text}" ${pos} 8000 chunk)
    string(APPEND pieces "R\"orva_sql(${chunk})orva_sql\"\n")
    math(EXPR pos "${pos} + 8000")
  endwhile()
  if(pieces STREQUAL "")
    set(pieces "\"\"")
  endif()
  string(APPEND content "extern const char* const k${name}Script;\nconst char* const k${name}Script =\n${pieces};\n")
endforeach()
file(WRITE ${OUT} "${content}")
