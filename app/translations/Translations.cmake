# The compiled translations: lrelease turns each .ts into a .qm at build
# time, and rcc packs them into one resource named "translations" under the
# names the start-up code loads (":/zh_cn.qm", ":/en_us.qm", ":/zh_hk.qm",
# ":/en-us-plugin.qm"). Included by the folder that compiles the resource;
# sets VT_TRANSLATION_RCC to the generated source and defines the target
# vt_translations_qm.
set(vt_ts_dir ${CMAKE_CURRENT_LIST_DIR})
set(vt_qm_dir ${CMAKE_CURRENT_BINARY_DIR}/translations)
file(MAKE_DIRECTORY ${vt_qm_dir})

set(vt_ts_files
  ${vt_ts_dir}/zh_cn.ts
  ${vt_ts_dir}/en_us.ts
  ${vt_ts_dir}/zh_hk.ts
  ${vt_ts_dir}/en-us-plugin.ts)
set_source_files_properties(${vt_ts_files} PROPERTIES OUTPUT_LOCATION ${vt_qm_dir})
qt5_add_translation(vt_qm_files ${vt_ts_files} OPTIONS -silent)
add_custom_target(vt_translations_qm DEPENDS ${vt_qm_files})

set(vt_qrc ${vt_qm_dir}/translations.qrc)
set(vt_qrc_text "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n")
foreach(qm ${vt_qm_files})
  get_filename_component(name ${qm} NAME)
  string(APPEND vt_qrc_text "  <file alias=\"${name}\">${qm}</file>\n")
endforeach()
string(APPEND vt_qrc_text "</qresource>\n</RCC>\n")
file(GENERATE OUTPUT ${vt_qrc} CONTENT "${vt_qrc_text}")

set(VT_TRANSLATION_RCC ${vt_qm_dir}/qrc_translations.cpp)
add_custom_command(OUTPUT ${VT_TRANSLATION_RCC}
  COMMAND Qt5::rcc --name translations --output ${VT_TRANSLATION_RCC} ${vt_qrc}
  DEPENDS ${vt_qm_files} ${vt_qrc}
  COMMENT "Packing the translations into a resource"
  VERBATIM)
