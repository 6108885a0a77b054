# Copies the data files of one source folder into the program folder.
# Run as: cmake -DSRC=<folder> -DDST=<program folder> -P CopyDist.cmake
# Files the console itself writes back (the ini files with the operator's
# language and logging choices, the print-parameter documents) are copied
# only when the program folder has none: a rebuild must not undo the
# operator's edits. Everything else is the maker's data and follows the
# sources.
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*)
foreach(f ${files})
  set(dst ${DST}/${f})
  if((f MATCHES "\\.ini$" OR f MATCHES "^json/para(_dpi)?\\.json$") AND EXISTS ${dst})
    continue()
  endif()
  get_filename_component(dir ${dst} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${SRC}/${f} ${dst} ONLY_IF_DIFFERENT)
endforeach()
