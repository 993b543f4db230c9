# Holds every source file's #include "..." lines against the layers it sits
# on: a folder may include its own headers and those of the folders below it,
# never one above or beside it; and the window's widgets take from the engine
# only what the state hands them. Every layer's include path is the repository
# root, so the compiler would accept an upward include without a word.
#   cmake -DSOURCE_DIR=<repository> -P include_directions.cmake
cmake_policy(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# Each folder, and what it may include besides itself. The executable's main
# (cli/main.cpp) runs the start-up chain and so sits above the probes too.
# The root side (engine/root) runs as root: it takes the platform and the
# protection rules alone, so all that runs as root is read in its folder.
set(engine_base platform engine/root engine)
set(module_base ${engine_base} modules/protection modules/system)
set(window_base ${module_base} app/state app/controls app/shell screens)
set(layer_names platform engine/root engine modules/protection modules/system cli diagnostics
                app/state app/controls app/shell screens diagnostics/render)
# A layer whose code is grouped in folders of its own: each folder is read as
# the layer itself (the engine's removal and scanners include each other freely).
set(layer_folders_engine engine engine/removal engine/scanners engine/volume_look engine/volume_helper)
set(allowed_platform "")
set(allowed_engine/root platform)
set(allowed_headers_engine/root engine/removal/protection.h)  # the protection rules
set(allowed_engine platform engine/root)
set(allowed_modules/protection ${engine_base})
set(allowed_modules/system ${engine_base} modules/protection)
set(allowed_cli ${module_base})
set(allowed_diagnostics ${module_base})
set(allowed_app/state ${module_base})
set(allowed_app/controls ${module_base} app/state)
set(allowed_app/shell ${module_base} app/state app/controls)
set(allowed_screens ${module_base} app/state app/controls app/shell)
set(allowed_diagnostics/render ${window_base} diagnostics)
set(allowed_cli/main.cpp ${module_base} cli diagnostics)

# The window's widgets (its shared controls, its shell and its screens) reach
# the engine only through the state: of the layers below the state they
# include only the records the state hands them and the helpers that turn a
# value into text, never a header whose functions read or change the disk or
# run anything. What they need of the disk, they ask of the state.
set(window_widget_layers app/controls app/shell screens)
set(engine_layers platform engine/root engine modules/protection modules/system)
set(window_may_use
    engine/byte_format.h   # sizes as text
    engine/module_id.h     # the modules, their titles, symbols and groups
    engine/scan_model.h    # the report records
    engine/theme.h         # the theme's colours
    platform/decimal.h platform/locale_text.h platform/unicode.h  # numbers, dates and text
    platform/locations.h)  # where the places are, named for display
# The desktop's services the window keeps to itself, each where it is used.
set(window_may_use_app/controls/system_services.cpp platform/command_runner.h)  # the desktop's opener, run by the one shell helper
set(window_may_use_app/controls/fonts.cpp platform/resources.h)     # the shipped font files
set(window_may_use_app/controls/render.cpp platform/atomic_file.h)  # pictures the render switches write
set(window_may_use_app/shell/vessiltane_app.cpp engine/command_line.h)  # the process's arguments, at start

# The looks at other volumes sit below the file-system operations that use
# them: engine/volume_look takes of the rest of the engine only the report's
# records, so FS may ask it for a look without a circle. The helper's reading
# side, which calls FS and the scanners, is taken by nothing in the layers but
# the executable's main, which hands the process to it.
set(volume_look_may_use engine/scan_model.h)
set(volume_helper_taken_by cli/main.cpp)

# The layer a path inside the repository belongs to: the longest layer folder
# it starts with, or nothing.
function(layer_of path result)
  set(found "")
  foreach(layer IN LISTS layer_names)
    string(LENGTH "${layer}" length)
    string(LENGTH "${found}" found_length)
    if(path MATCHES "^${layer}/" AND length GREATER found_length)
      set(found "${layer}")
    endif()
  endforeach()
  set(${result} "${found}" PARENT_SCOPE)
endfunction()

set(faults "")
set(checked 0)
foreach(layer IN LISTS layer_names)
  set(folders ${layer})
  if(DEFINED layer_folders_${layer})
    set(folders ${layer_folders_${layer}})
  endif()
  set(files "")
  foreach(folder IN LISTS folders)
    file(GLOB folder_files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
    list(APPEND files ${folder_files})
  endforeach()
  foreach(file IN LISTS files)
    math(EXPR checked "${checked} + 1")
    if(DEFINED allowed_${file})
      set(allowed ${allowed_${file}})
    else()
      set(allowed ${allowed_${layer}})
    endif()
    file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
      if(NOT included MATCHES "/")
        continue()  # a file beside it
      endif()
      if(file MATCHES "^engine/volume_look/" AND included MATCHES "^engine/"
         AND NOT included MATCHES "^engine/volume_look/" AND NOT included IN_LIST volume_look_may_use)
        string(APPEND faults "${file} includes ${included}: the looks at other volumes take of the engine only its records\n")
      endif()
      if(included MATCHES "^engine/volume_helper/" AND NOT file MATCHES "^engine/volume_helper/"
         AND NOT file IN_LIST volume_helper_taken_by)
        string(APPEND faults "${file} includes ${included}: only the executable's main takes the helper's reading side\n")
      endif()
      layer_of("${included}" target)
      if(target STREQUAL layer)
        continue()
      endif()
      if(target STREQUAL "")
        string(APPEND faults "${file} includes ${included}, which is in no layer\n")
      elseif(included IN_LIST allowed_headers_${layer})
        continue()
      elseif(NOT target IN_LIST allowed)
        string(REPLACE ";" ", " below "${allowed}")
        string(APPEND faults "${file} includes ${included}: ${layer} may include only ${below}\n")
      elseif(layer IN_LIST window_widget_layers AND target IN_LIST engine_layers
             AND NOT included IN_LIST window_may_use AND NOT included IN_LIST window_may_use_${file})
        string(APPEND faults "${file} includes ${included}: the window reaches the engine only through the state\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no source files under ${SOURCE_DIR}")
endif()
if(faults)
  # Printed as it stands, so no fault's line is re-wrapped.
  message(NOTICE "includes against the layers:\n${faults}")
  message(FATAL_ERROR "some files include against the layers")
endif()
message(STATUS "${checked} files include only their own layer and those below it")
