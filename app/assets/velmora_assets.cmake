# The client's pictures and sounds. app/assets/asset_table.tsv lists every
# picture a screen shows, one row each: its QML type (class), its file below
# app/, its kind (vector, bitmap, animated), its size (WxH, "args": width and
# height given at use, "width": height from the picture's proportions,
# "layout": from the layout, "-" for bitmaps), its fit (contain, cover, fill)
# and whether it takes a tint colour. Each row becomes one QML type of
# "Velmora.App" generated into the build tree, and every listed file a
# resource at ":/<path>" (":/assets/...").
#
# Included by app/CMakeLists.txt after the QML module is defined.

set(velmora_asset_table "${CMAKE_CURRENT_LIST_DIR}/asset_table.tsv")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${velmora_asset_table}")
set(velmora_asset_out "${CMAKE_CURRENT_BINARY_DIR}/kit_assets")

# Files native services read by path (the speaker test tone, the camera's
# virtual backgrounds): resources without a QML type.
set(velmora_asset_files
  assets/audios/device_test_tone.mp3
  assets/images/jpg/teacher_tresk_camera_virtual_background.jpg
  assets/images/jpg/student_tresk_camera_virtual_background.jpg
  assets/images/jpg/consultant_tresk_camera_virtual_background.jpg
  assets/images/jpg/tresk_camera_virtual_background.jpg)

set(velmora_asset_qml)
set(velmora_asset_classes)
file(STRINGS "${velmora_asset_table}" velmora_asset_rows ENCODING UTF-8)
list(POP_FRONT velmora_asset_rows velmora_asset_header)
if(NOT velmora_asset_header STREQUAL "class\tpath\tkind\tsize\tfit\ttint")
  message(FATAL_ERROR "asset_table.tsv: unexpected header '${velmora_asset_header}'")
endif()
foreach(row IN LISTS velmora_asset_rows)
  if(row STREQUAL "")
    continue()
  endif()
  string(REPLACE "\t" ";" cells "${row}")
  list(LENGTH cells count)
  if(NOT count EQUAL 6)
    message(FATAL_ERROR "asset_table.tsv: a row needs 6 cells: '${row}'")
  endif()
  list(GET cells 0 class)
  list(GET cells 1 path)
  list(GET cells 2 kind)
  list(GET cells 3 size)
  list(GET cells 4 fit)
  list(GET cells 5 tint)
  if(NOT class MATCHES "^[A-Z][A-Za-z0-9]*$" OR class IN_LIST velmora_asset_classes)
    message(FATAL_ERROR "asset_table.tsv: bad or repeated class '${class}'")
  endif()
  list(APPEND velmora_asset_classes "${class}")
  if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${path}")
    message(FATAL_ERROR "asset_table.tsv: ${class}: no file ${path}")
  endif()
  list(APPEND velmora_asset_files "${path}")

  set(body "")
  if(kind STREQUAL "vector")
    string(SUBSTRING "${fit}" 0 1 first)
    string(TOUPPER "${first}" first)
    string(SUBSTRING "${fit}" 1 -1 rest)
    if(NOT fit MATCHES "^(contain|cover|fill)$")
      message(FATAL_ERROR "asset_table.tsv: ${class}: fit '${fit}'")
    endif()
    set(body "AssetVectorView {\n    asset: \"${path}\"\n    fit: AssetVectorView.${first}${rest}\n")
    if(size MATCHES "^([0-9.]+)x([0-9.]+)$")
      string(APPEND body "    implicitWidth: ${CMAKE_MATCH_1}\n    implicitHeight: ${CMAKE_MATCH_2}\n")
    elseif(size STREQUAL "width")
      # Only a width is given: the height follows the picture's proportions.
      string(APPEND body "    implicitWidth: naturalSize.width\n")
      string(APPEND body "    implicitHeight: naturalSize.width > 0 ? width * naturalSize.height / naturalSize.width : 0\n")
    elseif(size MATCHES "^(args|layout)$")
      # Width and height come from the user or the layout, else the picture's own size.
      string(APPEND body "    implicitWidth: naturalSize.width\n    implicitHeight: naturalSize.height\n")
    else()
      message(FATAL_ERROR "asset_table.tsv: ${class}: size '${size}'")
    endif()
    if(tint STREQUAL "yes")
      string(APPEND body "    required property color color\n    tint: color\n")
    endif()
    string(APPEND body "}\n")
  elseif(kind STREQUAL "bitmap")
    set(body "AssetImage {\n    asset: \"${path}\"\n}\n")
  elseif(kind STREQUAL "animated")
    set(body "AssetAnimatedView {\n    asset: \"${path}\"\n}\n")
  else()
    message(FATAL_ERROR "asset_table.tsv: ${class}: kind '${kind}'")
  endif()

  set(file "${velmora_asset_out}/${class}.qml")
  file(CONFIGURE OUTPUT "${file}"
    CONTENT "// Generated from app/assets/asset_table.tsv; edit the table, not this file.\nimport QtQuick\nimport Velmora.App\n\n${body}"
    @ONLY)
  set_source_files_properties("${file}" PROPERTIES
    QT_RESOURCE_ALIAS "feature/components/kit/assets/generated/${class}.qml"
    QT_QML_SOURCE_TYPENAME "${class}")
  list(APPEND velmora_asset_qml "${file}")
endforeach()

qt_target_qml_sources(app QML_FILES ${velmora_asset_qml})
qt_add_resources(app "app_assets" PREFIX "/"
  BASE "${CMAKE_CURRENT_SOURCE_DIR}"
  FILES ${velmora_asset_files})
